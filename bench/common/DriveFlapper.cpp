/*
 * The constructor starts a worker thread that alternately unplugs and plugs drive 1 through
 * SimTool::Run. After each change it sleeps, then calls the callback. The destructor sets the stop
 * flag and joins, so one change already under way finishes first.
 */
#include "DriveFlapper.h"

#include <QStringList>
#include <QTextStream>

#include <chrono>

#include "SimTool.h"

DriveFlapper::DriveFlapper(const QString& rBox, int iInterval, std::function<void()> after)
    : Thread([this, rBox, iInterval, after]() {
          bool bPulled = false;
          while (!bStop) {
              QString out, err;
              QTextStream o(&out), e(&err);
              // A plug needs a drive size, here 10G, and an unplug needs none. The tool's output
              // goes into local strings and is dropped.
              QStringList arguments{bPulled ? QStringLiteral("plug") : QStringLiteral("unplug"), rBox,
                                    QStringLiteral("1")};
              if (bPulled)
                  arguments << QStringLiteral("10G");
              SimTool::Run(arguments, o, e);
              bPulled = !bPulled;
              ++iFlaps;
              std::this_thread::sleep_for(std::chrono::milliseconds(iInterval));
              if (after)
                  after();
          }
      })
{
}

DriveFlapper::~DriveFlapper()
{
    bStop = true;
    Thread.join();
}
