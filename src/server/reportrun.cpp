/*
 * Runs reports in the background and hands out their rows page by page. GetReportRun checks the
 * parameters, registers a Run, starts its reader thread and answers with page 0; later calls take
 * the following pages from a short queue that the thread fills. Reader and callers share the
 * queue, the flags and the failure text under the run's mutex, with one condition variable for
 * both sides. The registry has its own mutex, which is taken before a run's when both are held.
 * Shared pointers keep a run alive for a call still using it after it has left the registry.
 */
#include "reportrun.h"

#include "operations.h"
#include "queries.h"
#include "reportdefinition.h"
#include "reportquery.h"
#include "usercontext.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace adv::Internal {

namespace {

using Clock = std::chrono::steady_clock;
// One limit for three waits: a caller's for a page, the reader's for room in the queue, and the
// time a run may go unused before a sweep takes it.
constexpr auto idleLimit = std::chrono::seconds(120);
// With these two queued, one more in the reader's hands and the one kept for a repeat, a run holds
// about four pages, or 8000 rows at 2000 a page.
constexpr size_t pagesAhead = 2;

// A null or missing argument is refused, and so is a text of more than 64 characters. Run ids have
// 32.
QString textAt(const QString& op, const QVariantList& args, int i)
{
    if (i >= args.size() || args[i].typeId() != QMetaType::QString ||
        args[i].toString().size() > 64)
        throw CallError(
            400, QStringLiteral("%1: o argumento %2 deve ser um texto curto.").arg(op).arg(i + 1));
    return args[i].toString();
}

struct Page
{
    // A report without rows still gives one page: empty, with `last` set.
    Packet rows;
    bool last = false;
};

// One run: its reader thread fills `ready`; the calls take pages from it in order.
class Run
{
public:
    Run(QString runId, QString owner) : id(std::move(runId)), operatorCode(std::move(owner)) {}
    // A thread still joinable when destroyed would end the process, hence the join. stop() goes
    // first to wake a reader that waits for room; one in the middle of a page notices when that
    // page is built, so the join can take that long.
    ~Run()
    {
        stop();
        if (reader.joinable())
            reader.join();
    }

    // The thread gets its own target, definition and parameters, so nothing of the request has to
    // outlive the call. Call it once per run: assigning over a running thread ends the process.
    void start(const DbTarget& target, ReportDefinition definition, TReportParams params)
    {
        reader = std::thread([this, target, definition = std::move(definition),
                              params = std::move(params)] { read(target, definition, params); });
    }

    // Only asks the reader to end, without waiting for it. The flag is set under the mutex so that
    // a thread which has just tested its condition can't miss the wake-up.
    void stop()
    {
        {
            std::lock_guard l(mx);
            stopped = true;
        }
        cv.notify_all();
    }

    // Page `n`: the next one, or the last one sent again. Throws CallError or Error.
    Page take(int n)
    {
        std::unique_lock l(mx);
        lastUse = Clock::now();
        // After page 0 was sent, 0 sends it again, 1 moves on and 2 is out of order. The repeat is
        // answered from `sent`, even if the reader has failed since.
        if (n == sentNo && sentNo >= 0)
            return sent;
        if (n != sentNo + 1)
            throw CallError(400, QStringLiteral("Página %1 fora de ordem no relatório.").arg(n));
        // The mutex is free while this waits, which lets the reader add its page.
        const bool got = cv.wait_for(
            l, idleLimit, [this] { return !ready.empty() || !failure.isEmpty() || stopped; });
        // Tested before the queue: once the reader has failed, pages still queued are not handed
        // out.
        if (!failure.isEmpty())
            throw Error(failure);
        if (!got || ready.empty())
            throw CallError(503, QStringLiteral("O relatório não trouxe as linhas a tempo."));
        sent = std::move(ready.front());
        ready.pop_front();
        sentNo = n;
        finished = sent.last;
        // Set again because the wait above may itself have used up most of the idle limit. The
        // wake-up is for a reader waiting for room.
        lastUse = Clock::now();
        cv.notify_all();
        return sent;
    }

    // Ended, or unused for too long; a run that sent its last page is kept a few seconds
    // for a repeat of that page.
    bool idle(Clock::time_point now)
    {
        std::lock_guard l(mx);
        return stopped || now - lastUse > (finished ? std::chrono::seconds(10) : idleLimit);
    }
    // Such a run no longer counts against the limits, though it may stay registered for a repeat
    // of its last page.
    bool done()
    {
        std::lock_guard l(mx);
        return stopped || finished;
    }

    const QString id;
    const QString operatorCode;

private:
    void read(const DbTarget& target, const ReportDefinition& definition,
              const TReportParams& params)
    {
        // Body of the reader thread. An exception leaving it would end the process, so failures
        // are kept as text for take() to throw. The connection is opened here because a Qt SQL
        // connection belongs to the thread that made it.
        try {
            Connection c(target);
            ReportRows rows(definition, params, c.database());
            const QStringList names = rows.fieldNames();
            // Reads one row ahead: `have` tells whether a row is waiting to be copied. With 4000
            // rows and 2000 a page, the second page already knows it is the last, and no empty
            // third page follows.
            bool have = rows.next();
            for (;;) {
                std::vector<QVariantList> page;
                while (have && page.size() < size_t(reportPageRows)) {
                    QVariantList row;
                    row.reserve(names.size());
                    for (int i = 0; i < names.size(); ++i)
                        row << rows.value(i);
                    page.push_back(std::move(row));
                    have = rows.next();
                }
                // The packet is built before the mutex is taken, so callers aren't held up by the
                // conversion.
                Page p{packetOfRows(names, page), !have};
                std::unique_lock l(mx);
                // Waits for room; a run nobody reads from ends.
                const bool room = cv.wait_for(
                    l, idleLimit, [this] { return stopped || ready.size() < pagesAhead; });
                // The wait also succeeds on a stop, hence the second test. Setting `stopped` after
                // a timeout lets the next sweep drop the run.
                if (!room || stopped) {
                    stopped = true;
                    break;
                }
                ready.push_back(std::move(p));
                cv.notify_all();
                if (!have)
                    break;
            }
        } catch (const Error& e) {
            std::lock_guard l(mx);
            failure = e.text();
        } catch (const std::exception& e) {
            std::lock_guard l(mx);
            failure = QStringLiteral("Erro interno ao executar o relatório.");
        }
        // Reached on every way out, so a caller waiting in take() learns of a failure or a stop at
        // once and not at its time limit.
        cv.notify_all();
    }

    // Guards the members from `ready` to `lastUse`. id and operatorCode are constant and are read
    // without it.
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Page> ready;
    Page sent;
    int sentNo = -1;
    bool finished = false; // the last page was sent
    QString failure;
    bool stopped = false;
    Clock::time_point lastUse = Clock::now();
    std::thread reader;
};

class Runs
{
public:
    ~Runs()
    {
        std::lock_guard l(mx);
        runs.clear();
    }

    std::shared_ptr<Run> open(const QString& operatorCode)
    {
        // Declared before the lock and so destroyed after it is released: dropping a run may join
        // its reader, and the registry should not be locked for that long.
        std::vector<std::shared_ptr<Run>> ended;
        std::lock_guard l(mx);
        sweep(ended);
        int mine = 0;
        for (const auto& [id, run] : runs)
            mine += run->operatorCode == operatorCode && !run->done() ? 1 : 0;
        // Runs that are done don't count. An operator with four reports still running is refused a
        // fifth, even when fewer than 16 run in all.
        if (active() >= maxReportRuns || mine >= maxReportRunsPerOperator)
            throw CallError(503, QStringLiteral("O servidor de aplicação já executa relatórios "
                                                "demais; tente de novo em instantes."));
        // Sixteen bytes from the system's generator, written as 32 hexadecimal digits.
        QByteArray bytes(16, Qt::Uninitialized);
        for (char& ch : bytes)
            ch = char(QRandomGenerator::system()->bounded(256));
        auto run = std::make_shared<Run>(QString::fromLatin1(bytes.toHex()), operatorCode);
        runs.emplace(run->id, run);
        return run;
    }

    std::shared_ptr<Run> find(const QString& id, const QString& operatorCode)
    {
        std::lock_guard l(mx);
        const auto it = runs.find(id);
        // Another operator's run is as unknown as one that ended.
        if (it == runs.end() || it->second->operatorCode != operatorCode)
            throw CallError(404, QStringLiteral("Execução de relatório desconhecida ou "
                                                "encerrada."));
        return it->second;
    }

    // An unknown id, or another operator's, is passed over in silence, so closing a run twice is
    // no error. The run is stopped after the registry's mutex is released.
    void close(const QString& id, const QString& operatorCode)
    {
        std::shared_ptr<Run> run;
        {
            std::lock_guard l(mx);
            const auto it = runs.find(id);
            if (it == runs.end() || it->second->operatorCode != operatorCode)
                return;
            run = it->second;
            runs.erase(it);
        }
        run->stop(); // joined when the last holder lets it go
    }

private:
    // The caller holds the registry's mutex; taking it again here would deadlock.
    int active()
    {
        int n = 0;
        for (const auto& [id, run] : runs)
            n += run->done() ? 0 : 1;
        return n;
    }

    // Called with the mutex held, from open() alone: idle runs leave the registry when a new one
    // is asked for, not by a timer. They are handed to the caller so that their destruction can
    // wait until the mutex is free.
    void sweep(std::vector<std::shared_ptr<Run>>& ended)
    {
        const auto now = Clock::now();
        for (auto it = runs.begin(); it != runs.end();) {
            if (it->second->idle(now)) {
                it->second->stop();
                ended.push_back(it->second);
                it = runs.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mx;
    std::map<QString, std::shared_ptr<Run>> runs;
};

Runs& runs()
{
    static Runs r;
    return r;
}

QVariant pageAnswer(const Page& p, QVariantMap extra = {})
{
    extra.insert(QStringLiteral("page"), QVariant::fromValue(p.rows));
    extra.insert(QStringLiteral("more"), !p.last);
    return ok(extra);
}

} // namespace

QVariant getReportDefinition(Connection&, QVariantList& args, const Caller&)
{
    const QString op = QStringLiteral("GetReportDefinition");
    if (args.size() != 1)
        throw CallError(400, QStringLiteral("%1 espera 1 argumento.").arg(op));
    const QString code = textAt(op, args, 0);
    try {
        // The definition is parsed to check it and to learn its path, but the answer carries the
        // file's own text. A definition that can't be loaded is still answered with ok, with the
        // reason in its members.
        const ReportDefinition d = loadReportDefinition(code, reportsDir());
        QFile f(d.path);
        if (!f.open(QIODevice::ReadOnly))
            throw ReportDefinitionError(f.errorString(), false);
        return ok(QVariantMap{{QStringLiteral("text"), QString::fromUtf8(f.readAll())}});
    } catch (const ReportDefinitionError& e) {
        return ok(QVariantMap{{QStringLiteral("missing"), e.missing()},
                              {QStringLiteral("message"), e.text()},
                              {QStringLiteral("dir"), reportsDir()}});
    }
}

namespace {
std::mutex reportDbMutex;
std::optional<DbTarget> reportDb;

// Returns a copy, so the target is used without the mutex. With no report database set, the
// connection's own target serves.
DbTarget reportTarget(const Connection& c)
{
    std::lock_guard l(reportDbMutex);
    return reportDb.value_or(c.target());
}
} // namespace

// Takes effect for runs started later, as a running one has its own copy of the target.
void setReportDatabase(const QString& db)
{
    std::lock_guard l(reportDbMutex);
    if (db.isEmpty())
        reportDb.reset();
    else
        reportDb = parseDbTarget(db);
}

QVariant getReportRun(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("GetReportRun");
    if (args.size() % 2 != 1)
        throw CallError(
            400, QStringLiteral("%1 espera o código do relatório e pares nome, valor.").arg(op));
    const QString code = textAt(op, args, 0);
    ReportDefinition definition;
    TReportParams params;
    QVariantList context;
    try {
        definition = loadReportDefinition(code, reportsDir());
        params = declaredParams(definition);
        QSet<QString> given;
        for (const auto& [name, value] : namedValues(op, args, 1)) {
            const ReportParamDef* d = definition.param(name);
            TReportParam* target = ParamByName(params, name);
            // An undeclared name and a context parameter get the same refusal: a desktop can't set
            // a value that the server derives from the rights.
            if (!d || !target || !d->context.isEmpty())
                return refused(QStringLiteral("O relatório %1 não tem o parâmetro %2.")
                                   .arg(definition.code, name));
            // Compared by the definition's name, so two sent names that lead to one parameter
            // count as a repeat.
            if (given.contains(d->name))
                return refused(
                    QStringLiteral("O parâmetro %1 foi informado mais de uma vez.").arg(name));
            given.insert(d->name);
            target->value = value;
        }
        // Values of the user's context are the server's to give, from the caller's rights.
        for (const ReportParamDef& p : definition.params) {
            if (p.context.isEmpty())
                continue;
            if (p.context != QLatin1String("operatorBranches"))
                return refused(QStringLiteral("O relatório %1 usa o valor \"%2\" do contexto do "
                                              "usuário, que o servidor não fornece.")
                                   .arg(definition.code, p.context));
            const QString value = branchSelection(caller.rights);
            // Appended so that the loop below finds a value for context parameters too. `context`
            // takes the same name and value back to the desktop.
            params.append({p.name, value});
            context << p.name << value;
        }
        for (const ReportParamDef& p : definition.params)
            reportParamValue(p, ParamByName(params, p.name)->value);
    } catch (const Error& e) {
        return refused(e.text());
    }
    std::shared_ptr<Run> run = runs().open(caller.operatorCode);
    run->start(reportTarget(c), std::move(definition), std::move(params));
    try {
        // Waits for the first page, so an error in the report's query is the answer to this very
        // call.
        return pageAnswer(run->take(0),
                          {{QStringLiteral("run"), run->id}, {QStringLiteral("context"), context}});
    } catch (const CallError&) {
        // The desktop hasn't been told the run's id and couldn't close it, so it is closed here to
        // free its place.
        runs().close(run->id, caller.operatorCode);
        throw;
    } catch (const Error& e) {
        runs().close(run->id, caller.operatorCode);
        return refused(e.text());
    }
}

QVariant getReportPage(Connection&, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("GetReportPage");
    // Page 0 comes with GetReportRun, so this starts at 1; the upper bound keeps the conversion to
    // int exact.
    if (args.size() != 2 || args[1].typeId() != QMetaType::LongLong || args[1].toLongLong() < 1 ||
        args[1].toLongLong() > std::numeric_limits<int>::max())
        throw CallError(400, QStringLiteral("%1 espera a execução e o número da página.").arg(op));
    const QString id = textAt(op, args, 0);
    std::shared_ptr<Run> run = runs().find(id, caller.operatorCode);
    try {
        return pageAnswer(run->take(int(args[1].toLongLong())));
    } catch (const CallError&) {
        // A page out of order or late leaves the run open, and the desktop may ask again. A failed
        // reader, caught below, closes it.
        throw;
    } catch (const Error& e) {
        runs().close(id, caller.operatorCode);
        return refused(e.text());
    }
}

QVariant closeReportRun(Connection&, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("CloseReportRun");
    if (args.size() != 1)
        throw CallError(400, QStringLiteral("%1 espera 1 argumento.").arg(op));
    runs().close(textAt(op, args, 0), caller.operatorCode);
    return ok(true);
}

} // namespace adv::Internal
