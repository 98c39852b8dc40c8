/*
 * Plays each scenario that parsed in a child process of its own, several at a time, and prints a
 * PASS or FAIL line per job in script order. run() parses all files into m_jobs, then startMore()
 * fills the free slots; a child that ends frees its slot and calls startMore() again, until the
 * event loop is told to quit. Children report on standard output, which consume() turns into
 * fields of their Job; finish() settles the verdict from report, exit status and timeout. The
 * handlers run on the event loop's thread, so the shared counters need no lock.
 */
#include "supervisor.h"

#include "script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace adv::scenario {

namespace {

// One line of the final report. `decided` means that a verdict is known, from a syntax error or
// from the child; `done` follows only when the process is gone too, because a late crash or
// timeout can still turn a reported pass into a failure.
struct Job
{
    QString file;
    int index = 0; // scenario number in the file, 0-based
    QString title;
    // Known before running: a syntax error.
    bool decided = false;
    bool done = false; // the result is final and may be printed
    bool passed = false;
    int line = 0;
    QString message;
    QByteArray errors; // the child's standard error, shown when it failed
};

// Flushes at once, so that results show as they come even through a pipe and keep their order with
// what goes to stderr.
void printLine(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

class Supervisor
{
public:
    Supervisor(const RunOptions& options, QString program)
        : m_options(options), m_program(std::move(program))
    {
    }

    // Returns the exit code: 0 when every job passed, else 1. m_jobs must be complete before
    // startMore(), as start() holds a reference into the vector and the handlers find their job by
    // index.
    int run()
    {
        for (const QString& path : m_options.files) {
            const ScriptFile file = parseScript(path);
            if (file.scenarios.isEmpty()) {
                // A file without scenarios still becomes one failed job, titled by its path, so
                // that it is printed and counted.
                m_jobs.push_back(
                    Job{path, 0, path, true, true, false, file.errorLine, file.error, {}});
                continue;
            }
            for (int i = 0; i < file.scenarios.size(); ++i) {
                const Scenario& s = file.scenarios[i];
                // Until the child reports a line, a failure is placed at the scenario's own line.
                Job job{path, i, s.title, false, false, false, s.line, {}, {}};
                // Final without a process: startMore() passes over this job and printDone() prints
                // it in its turn.
                if (s.errorLine) {
                    job.decided = true;
                    job.done = true;
                    job.line = s.errorLine;
                    job.message = QStringLiteral("syntax error: %1").arg(s.error);
                }
                m_jobs.push_back(job);
            }
        }
        startMore();
        // quit() has no effect before exec() has begun, so entering the loop with no child
        // running, as when every job is a syntax error, would never return.
        if (m_active > 0)
            QCoreApplication::exec();
        printDone();
        int failed = 0;
        for (const Job& j : m_jobs)
            failed += j.passed ? 0 : 1;
        printLine(
            QStringLiteral("%1 passed, %2 failed").arg(int(m_jobs.size()) - failed).arg(failed));
        return failed == 0 ? 0 : 1;
    }

private:
    // Decided jobs are passed over without taking a slot: with two slots and jobs A, B (a syntax
    // error) and C, both A and C start at once.
    void startMore()
    {
        while (m_active < m_options.jobs && m_next < m_jobs.size()) {
            // Moves on before start(), which can lead back into this method when a child fails to
            // start.
            const size_t i = m_next++;
            if (m_jobs[i].decided)
                continue;
            start(i);
        }
        printDone();
        // Both conditions are needed: the last job is often started well before the last child
        // ends.
        if (m_active == 0 && m_next >= m_jobs.size())
            QCoreApplication::quit();
    }

    // Wires up one child and launches it; the outcome arrives later through the handlers. They
    // take `i` by value and have `process` as their context, so they go away with it, as does the
    // timer it owns.
    void start(size_t i)
    {
        Job& job = m_jobs[i];
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!m_options.visible)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Qt wants a private runtime folder; without one each child warns about it.
        if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")) && m_runtimeDir.isValid())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
        process->setProcessEnvironment(env);
        QStringList args = {QStringLiteral("--child"), job.file, QStringLiteral("--scenario"),
                            QString::number(job.index)};
        if (m_options.visible)
            args << QStringLiteral("--visible");
        if (m_options.delayMs > 0)
            args << QStringLiteral("--delay") << QString::number(m_options.delayMs);
        // Shared pointers, since the handlers use the buffer and the timeout flag after this call
        // has returned.
        auto buffer = std::make_shared<QByteArray>();
        auto timer = new QTimer(process);
        timer->setSingleShot(true);
        auto timedOut = std::make_shared<bool>(false);

        // Output comes in pieces that may end in mid-line; consume() leaves such a tail in the
        // buffer for the next piece.
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, [=, this] {
            buffer->append(process->readAllStandardOutput());
            consume(m_jobs[i], *buffer);
        });
        QObject::connect(process, &QProcess::readyReadStandardError, process, [=, this] {
            const QByteArray bytes = process->readAllStandardError();
            if (m_options.verbose) {
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
                std::fflush(stderr);
            } else {
                // Only the last 64 KiB are kept, the part nearest to the failure, so that a noisy
                // child cannot grow the job without bound.
                QByteArray& kept = m_jobs[i].errors;
                kept.append(bytes);
                if (kept.size() > 64 * 1024)
                    kept = kept.right(64 * 1024);
            }
        });
        QObject::connect(timer, &QTimer::timeout, process, [=] {
            *timedOut = true;
            // The kill leads to `finished` like any other end; the flag lets finish() tell it from
            // a crash.
            process->kill();
        });
        QObject::connect(process, &QProcess::finished, process,
                         [=, this](int code, QProcess::ExitStatus status) {
                             // Takes what is still unread, then adds a newline so that a last
                             // report without one is parsed too. If there was none pending, the
                             // empty line is ignored.
                             buffer->append(process->readAllStandardOutput());
                             buffer->append('\n');
                             consume(m_jobs[i], *buffer);
                             finish(m_jobs[i], code, status, *timedOut);
                             process->deleteLater();
                             --m_active;
                             startMore();
                         });
        QObject::connect(
            process, &QProcess::errorOccurred, process, [=, this](QProcess::ProcessError error) {
                // Other errors, a crash among them, are left to `finished`. A process that failed
                // to start does not emit that signal, so its slot is given back here.
                if (error != QProcess::FailedToStart)
                    return;
                m_jobs[i].decided = true;
                m_jobs[i].done = true;
                m_jobs[i].message =
                    QStringLiteral("cannot start %1: %2").arg(m_program, process->errorString());
                process->deleteLater();
                --m_active;
                startMore();
            });
        // Counted before the launch, because a failure reported from within process->start()
        // already takes the count down.
        ++m_active;
        timer->start(m_options.timeoutSeconds * 1000);
        process->start(m_program, args);
    }

    // Reads the child's report lines: "\x1eline N", "\x1epass", "\x1efail N text".
    void consume(Job& job, QByteArray& buffer)
    {
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const QByteArray raw = buffer.left(nl);
            buffer.remove(0, nl + 1);
            // Lines without the mark are not reports: they go to stderr when verbose and are
            // dropped otherwise.
            if (raw.isEmpty() || raw[0] != reportMark) {
                if (!raw.isEmpty() && m_options.verbose)
                    std::fprintf(stderr, "%s\n", raw.constData());
                continue;
            }
            const QString text = QString::fromUtf8(raw.mid(1));
            const QString word = text.section(QLatin1Char(' '), 0, 0);
            // The last number reported stays in the job, so a crash or a timeout is placed at the
            // line the child had reached.
            if (word == QLatin1String("line")) {
                job.line = text.section(QLatin1Char(' '), 1, 1).toInt();
            } else if (word == QLatin1String("pass")) {
                job.decided = true;
                job.passed = true;
            } else if (word == QLatin1String("fail")) {
                job.decided = true;
                job.passed = false;
                job.line = text.section(QLatin1Char(' '), 1, 1).toInt();
                job.message = text.section(QLatin1Char(' '), 2);
            }
        }
    }

    // A timeout overrules any report. A reported failure stands whatever the exit status, while a
    // reported pass holds only with a normal exit and code 0. Ending without a verdict is a
    // failure.
    void finish(Job& job, int code, QProcess::ExitStatus status, bool timedOut)
    {
        if (timedOut) {
            job.decided = true;
            job.passed = false;
            job.message = QStringLiteral("timed out after %1 s").arg(m_options.timeoutSeconds);
        } else if (!job.decided || (job.passed && (status != QProcess::NormalExit || code != 0))) {
            job.decided = true;
            job.passed = false;
            job.message = status == QProcess::CrashExit
                              ? QStringLiteral("the scenario's process crashed")
                              : QStringLiteral("the scenario's process ended with status %1 "
                                               "without a result")
                                    .arg(code);
        }
        if (job.passed)
            job.errors.clear();
        job.done = true;
    }

    // Results come out in file and scenario order, each as soon as those before it are done.
    void printDone()
    {
        // Stops at the first unfinished job: if the second ends before the first, its line waits.
        // m_printed only grows, so no job is printed twice.
        while (m_printed < m_jobs.size() && m_jobs[m_printed].done) {
            Job& j = m_jobs[m_printed];
            // What a failed scenario's process said on standard error, just before its line.
            if (!j.passed && !j.errors.isEmpty()) {
                std::fprintf(stderr, "---- standard error of %s: %s\n", qPrintable(j.file),
                             qPrintable(j.title));
                std::fwrite(j.errors.constData(), 1, size_t(j.errors.size()), stderr);
                std::fprintf(stderr, "----\n");
                std::fflush(stderr);
                j.errors.clear();
            }
            if (j.passed)
                printLine(QStringLiteral("PASS %1").arg(j.title));
            else
                printLine(QStringLiteral("FAIL %1: %2:%3: %4")
                              .arg(j.title, j.file)
                              .arg(j.line)
                              .arg(j.message));
            ++m_printed;
        }
    }

    RunOptions m_options;
    QString m_program;
    // One folder shared by the children and removed with this object.
    QTemporaryDir m_runtimeDir;
    std::vector<Job> m_jobs;
    // The next job to look at; those before it were started or were already decided.
    size_t m_next = 0;
    // Jobs printed so far, hence also the index of the next one to print.
    size_t m_printed = 0;
    // Children launched and not yet accounted for.
    int m_active = 0;
};

} // namespace

// Blocks until the last child has ended; `program` is the executable launched with --child for
// each scenario.
int superviseRun(const RunOptions& options, const QString& program)
{
    Supervisor s(options, program);
    return s.run();
}

} // namespace adv::scenario
