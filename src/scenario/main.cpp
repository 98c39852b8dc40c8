// advsale-scenario: plays scenario files on the real host. Without --child it is the
// parent that runs each scenario in a child process of its own.

#include "player.h"
#include "supervisor.h"

#include <guard.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// The options --child and --scenario are accepted as well but not listed in this text.
const char usage[] =
    "usage: advsale-scenario [-j N] [--timeout SECONDS] [--visible] [--delay MS] [--verbose]\n"
    "                        FILE.scn...\n"
    "Plays every scenario of the files on the real host, each in a process of its own,\n"
    "and prints PASS or FAIL per scenario, then \"N passed, N failed\".\n";

// Accepts 1 to 1000000 and leaves out untouched otherwise, so the default survives. "10x" is
// refused for its remainder and an empty text because it reads as 0; the upper limit also makes
// the cast to int fit.
bool positive(const char* text, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v <= 0 || v > 1000000)
        return false;
    out = int(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace adv::scenario;
    RunOptions run;
    PlayOptions play;
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        // A missing or refused value makes the condition false, so "-j 0" ends in the unknown
        // option branch below. The extra ++i steps over the value used.
        if (arg == QLatin1String("-j") && hasValue && positive(argv[i + 1], run.jobs)) {
            ++i;
        } else if (arg == QLatin1String("--timeout") && hasValue &&
                   positive(argv[i + 1], run.timeoutSeconds)) {
            ++i;
        } else if (arg == QLatin1String("--delay") && hasValue &&
                   positive(argv[i + 1], run.delayMs)) {
            ++i;
        } else if (arg == QLatin1String("--visible")) {
            run.visible = true;
        } else if (arg == QLatin1String("--verbose")) {
            run.verbose = true;
        } else if (arg == QLatin1String("--child") && hasValue) {
            child = true;
            play.file = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == QLatin1String("--scenario") && hasValue) {
            play.scenario = std::atoi(argv[++i]);
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "advsale-scenario: unknown or incomplete option '%s'\n%s", argv[i],
                         usage);
            return 2;
        } else {
            run.files << arg;
        }
    }

    if (child) {
        // Both modes parse their options into run, so the child copies over what it needs.
        play.visible = run.visible;
        play.delayMs = run.delayMs;
        adv::GuardedApplication app(argc, argv);
        Player player(play);
        // Does not come back: play ends the process through finish, so the parent's code below is
        // not reached in a child.
        player.play();
    }

    if (run.files.isEmpty()) {
        // Bad usage exits with 2, here as for an unknown option.
        std::fputs(usage, stderr);
        return 2;
    }
    // The parent shows no windows, so a core application is enough. It passes on its own path as
    // the program to start for the children.
    QCoreApplication app(argc, argv);
    return superviseRun(run, QCoreApplication::applicationFilePath());
}
