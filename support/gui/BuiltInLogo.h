#ifndef BUILTINLOGO_H
#define BUILTINLOGO_H

#include <QPixmap>

// The product's own 600 x 248 picture in 255 colours, drawn in code: a box
// with its five drive slots beside the product's name.
QPixmap BuiltInLogoPixmap();

#endif
