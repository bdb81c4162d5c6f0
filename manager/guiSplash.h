#ifndef GUISPLASH_H
#define GUISPLASH_H

#include <QSplashScreen>

// The start-up picture (the product logo), kept on top of other windows. It
// closes itself a while after it was made; it is not destroyed by that.
class guiSplash : public QSplashScreen
{
    Q_OBJECT

public:
    static constexpr int DefaultShowTime = 2000;

    explicit guiSplash(int iShowTimeMs = DefaultShowTime);

public slots:
    void closeWindow();
};

#endif
