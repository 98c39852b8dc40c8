#pragma once
// The parent side: plays every scenario of the given files, each in a child process of its
// own (this executable again, with --child), at most `jobs` at a time, kills a child that
// runs past the time limit, and prints one result line per scenario in file order.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace adv::scenario {

// The child reports over its standard output, one line per event, each starting with this
// byte so that anything else the process prints is told apart.
constexpr char reportMark = '\x1e';

struct RunOptions
{
    QStringList files;
    int jobs = 1;
    int timeoutSeconds = 60;
    bool visible = false;
    int delayMs = 0;
    bool verbose = false; // pass the children's standard error through
};

// Returns the process exit status: 0 only when every scenario passed.
int superviseRun(const RunOptions& options, const QString& program);

} // namespace adv::scenario
