/*
 * Runs the simulator tool on the arguments after the program name and exits with its status,
 * flushing both streams first.
 */
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "SimTool.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = SimTool::Run(app.arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return status;
}
