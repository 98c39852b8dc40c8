/*
 * Plays one scenario in this process, from its fixtures to the verdict on stdout. play collects
 * the steps, prepare runs the context and fixture lines against a temporary database, and pump
 * then takes the remaining lines one by one from the event loop. The first of them builds server,
 * relay and host; each line calls the member function its form names, which works through the
 * driver, the fixtures or the recorded interaction. The step position and the stack of modal
 * windows are shared by nested event loops, so a dialog opened by one line is served by the next.
 * Errors end in finish, which leaves the process.
 */
#include "player.h"

#include "driver.h"
#include "relay.h"
#include "supervisor.h"

#include <appserver.h>
#include <clientdataset.h>
#include <dbgrid.h>
#include <errors.h>
#include <field.h>
#include <fixtures.h>
#include <frmdadosgerrel.h>
#include <host.h>
#include <maskedit.h>
#include <messages.h>
#include <netconnection.h>
#include <screencursor.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace adv::scenario {

namespace {

// The objectName of the report base form's print preview.
constexpr char reportPreviewName[] = "prvRelatorio";

// Thrown inside the work that failOnError wraps, which then ends the run with this text.
[[noreturn]] void failure(const QString& text)
{
    throw StepFailure(text);
}

// The mark at the start sets a report line apart from other output on stdout. It is flushed at
// once because finish leaves by _exit, which writes out no stdio buffers.
void report(const QString& text)
{
    const QByteArray bytes = reportMark + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Compares by the rule of textMatches, while matchWord wants the two strings to be equal.
void matchText(const QString& what, const QString& expected, const QString& found)
{
    if (!textMatches(expected, found))
        failure(
            QStringLiteral("expected %1 %2, found %3").arg(what, quoted(expected), quoted(found)));
}

// The text of a clipboard or message line: "\\t" and "\\n" stand for a tab and a line end.
QString clipboardText(const QString& written)
{
    // A backslash before another character, or at the very end, stays as it is, so "C:\\dir" is
    // unchanged while "a\\tb" shrinks from four characters to three.
    QString out;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written[i] == u'\\' && i + 1 < written.size() &&
            (written[i + 1] == u't' || written[i + 1] == u'n')) {
            out += written[++i] == u't' ? u'\t' : u'\n';
            continue;
        }
        out += written[i];
    }
    return out;
}

void matchWord(const QString& what, const QString& expected, const QString& found)
{
    if (expected != found)
        failure(QStringLiteral("expected %1 %2, found %3").arg(what, expected, found));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Text that is no ISO date gives an invalid QDate and does not fail.
QDate isoDate(const QString& text)
{
    return QDate::fromString(text, Qt::ISODate);
}

// "null" stores null; anything else as written.
QVariant nullable(const QString& text)
{
    return text == QLatin1String("null") ? QVariant() : QVariant(text);
}

double number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        failure(QStringLiteral("'%1' is not a number").arg(text));
    return v;
}

QString numberText(double v)
{
    // 15 significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3. Passing both sides
    // of a comparison through here makes "2.50" equal to 2.5.
    return QString::number(v, 'g', 15);
}

// KEY=VALUE options after the positional arguments.
QString option(const QStringList& args, int first, const QString& key, bool* given = nullptr)
{
    // The '=' is part of the comparison, so "nf" does not pick up "nfstate=...". The first match
    // wins, and given tells an empty value such as "nf=" from an option that is absent.
    for (int i = first; i < args.size(); ++i)
        if (args[i].startsWith(key + QLatin1Char('='))) {
            if (given)
                *given = true;
            return args[i].mid(key.size() + 1);
        }
    if (given)
        *given = false;
    return {};
}

// The window that carries a screen's state: its MDI subwindow, or the window itself.
QWidget* windowFrame(Host* host, QWidget* w)
{
    // Closing and resizing have to act on the MDI subwindow around a screen and not on the widget
    // inside it, so the host is asked for that first.
    if (host)
        if (QMdiSubWindow* sub = host->subWindowOf(w))
            return sub;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
        return sub;
    return w->window();
}

QString windowStateName(QWidget* frame)
{
    // The order matters: a hidden window keeps its state flags, and a maximized window that was
    // minimized carries both flags and has to read as minimized.
    if (!frame->isVisible())
        return QStringLiteral("hidden");
    const Qt::WindowStates s = frame->windowState();
    if (s & Qt::WindowMinimized)
        return QStringLiteral("minimized");
    if (s & Qt::WindowMaximized)
        return QStringLiteral("maximized");
    return QStringLiteral("normal");
}

} // namespace

// ---- interaction ---------------------------------------------------------------------

namespace {

// Answers are taken by the next window of their kind: the first queued answer of that kind
// moves to the front, where the recording service takes it. False when none is queued.
template <class Kind> bool bringToFront(std::deque<RecordingInteraction::Answer>& queue)
{
    auto it = std::find_if(queue.begin(), queue.end(),
                           [](const auto& a) { return std::holds_alternative<Kind>(a); });
    if (it == queue.end())
        return false;
    // Taken out before erase, which destroys the element. The other answers keep their order: a
    // question for a button turns text, ok, yes into ok, text, yes.
    RecordingInteraction::Answer answer = std::move(*it);
    queue.erase(it);
    queue.push_front(std::move(answer));
    return true;
}

} // namespace

// The result of bringToFront is ignored, because a message, unlike a question, may come without a
// queued answer.
void ScenarioInteraction::showMessage(MessageKind kind, const QString& text)
{
    // A message box takes a queued `answer ok` when that is the next button answer.
    bringToFront<int>(pendingAnswers());
    RecordingInteraction::showMessage(kind, text);
}

int ScenarioInteraction::ask(MessageKind kind, const QString& text, unsigned buttons,
                             const AskOptions& options)
{
    // Only a button answer will do; queued texts and picks stay for the windows they are meant
    // for.
    if (!bringToFront<int>(pendingAnswers()))
        m_player.failNow(QStringLiteral("question without a queued answer: %1").arg(quoted(text)));
    // An Error is turned into the end of the run here, so it does not travel up into the code that
    // asked, where a handler could swallow it. failNow does not return, hence no result after the
    // catch.
    try {
        return RecordingInteraction::ask(kind, text, buttons, options);
    } catch (const Error& e) {
        m_player.failNow(e.text());
    }
}

// Works as ask does but takes only an answer queued by `answer text`, where an empty optional
// stands for closing the question.
std::optional<QString> ScenarioInteraction::askText(const QString& title, const QString& prompt,
                                                    const QString& initial)
{
    if (!bringToFront<TextAnswer>(pendingAnswers()))
        m_player.failNow(
            QStringLiteral("text question without a queued answer text: %1").arg(quoted(prompt)));
    try {
        return RecordingInteraction::askText(title, prompt, initial);
    } catch (const Error& e) {
        m_player.failNow(e.text());
    }
}

// Takes only a row queued through doPick, where 0 stands for picking none.
std::optional<int> ScenarioInteraction::pickOne(ClientDataSet& data, const QString& title)
{
    if (!bringToFront<PickRow>(pendingAnswers()))
        m_player.failNow(QStringLiteral("pick list without a queued pick: %1").arg(quoted(title)));
    try {
        return RecordingInteraction::pickOne(data, title);
    } catch (const Error& e) {
        m_player.failNow(e.text());
    }
}

// Takes only the keys queued through doPickKeys; a single row queued for pickOne does not serve
// here.
std::optional<QStringList> ScenarioInteraction::pickMany(ClientDataSet& data,
                                                         const QString& keyField,
                                                         const QString& title,
                                                         const QStringList& marked)
{
    if (!bringToFront<PickKeys>(pendingAnswers()))
        m_player.failNow(
            QStringLiteral("multiple pick list without queued pick-keys: %1").arg(quoted(title)));
    try {
        return RecordingInteraction::pickMany(data, keyField, title, marked);
    } catch (const Error& e) {
        m_player.failNow(e.text());
    }
}

// ---- player --------------------------------------------------------------------------

Player::Player(PlayOptions options) : m_options(std::move(options)), m_interaction(*this)
{
    // A script that cannot be parsed is not reported here: play looks at the file's error and the
    // scenario's errorLine and reports them.
    m_file = parseScript(m_options.file);
}

// Not run after a played scenario, since finish leaves by _exit; what has to be cleaned up is
// cleaned up there.
Player::~Player() = default;

void Player::play()
{
    // Installed before anything else runs, so that messages and questions raised during
    // preparation are caught too.
    setInteraction(&m_interaction);
    // An index outside the list also covers a file that gave no scenarios, so the file's own error
    // is preferred as the text.
    if (m_options.scenario < 0 || m_options.scenario >= m_file.scenarios.size())
        finish(false, m_file.error.isEmpty() ? QStringLiteral("no such scenario") : m_file.error);
    const Scenario& s = m_file.scenarios[m_options.scenario];
    if (s.errorLine) {
        m_line = s.errorLine;
        finish(false, QStringLiteral("syntax error: %1").arg(s.error));
    }
    // The lines shared by the file's scenarios go first, so a scenario builds on them.
    for (const Command& c : m_file.prelude)
        m_steps.push_back(c);
    for (const Command& c : s.commands)
        m_steps.push_back(c);
    // Until a line runs, a failure is reported at the line of the scenario itself.
    m_line = s.line;
    failOnError([this] { prepare(); });
    // The timer fires only once exec is running, so the first line already runs inside the event
    // loop.
    schedule(0);
    QApplication::exec();
    // Reached only when something quits the loop early; a normal end, passed or failed, has left
    // through finish by then.
    finish(false, QStringLiteral("the event loop ended before the scenario did"));
}

// Lets ScenarioInteraction end the run from deep inside the host's code. It does not return.
void Player::failNow(const QString& text)
{
    finish(false, text);
}

// Keeps exceptions from crossing Qt's event loop, which is not made to carry them. Error is caught
// before std::exception so that its own text() is the one reported.
void Player::failOnError(const std::function<void()>& work)
{
    try {
        work();
    } catch (const StepFailure& e) {
        finish(false, e.text);
    } catch (const Error& e) {
        finish(false, e.text());
    } catch (const std::exception& e) {
        finish(false, QString::fromUtf8(e.what()));
    }
}

// Ends the process with 0 for passed and 1 for failed. A failure is reported with the line in
// m_line, and line ends in its text become blanks because a report takes one line.
void Player::finish(bool passed, const QString& text)
{
    if (passed)
        report(QStringLiteral("pass"));
    else
        report(QStringLiteral("fail %1 %2").arg(m_line).arg(QString(text).replace('\n', ' ')));
    std::fflush(stderr);
    // Leave at once: the scenario may end inside a modal window's event loop, and nothing
    // of the host needs to be torn down for a throw-away process.
    restoreOwner();
    // _exit runs no destructors, so these are dealt with by hand. The runner's user was restored
    // just above because the private folder is closed to others, and the server object goes before
    // the folder that holds its database.
    m_serverProcess.reset();
    m_dir.remove();
    ::_exit(passed ? 0 : 1);
}

void Player::schedule(int delayMs)
{
    // One timer at most is pending: a further request is dropped, even when it asks for a shorter
    // delay.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        // Cleared before pump, which usually schedules the next round itself.
        m_scheduled = false;
        pump();
    });
}

// Runs the next line from the event loop. While a line is under way (a modal window it
// opened runs its own event loop) the next line runs only inside that window's loop; any
// other re-entry (a handler processing events) waits.
void Player::pump()
{
    // A report's preview has been painted once it shows: the run is over (parameters,
    // query and pages), so it is closed as a person would, and the line that ran the
    // report ends before the next one checks what the run was given.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal->objectName() == QLatin1String(reportPreviewName)) {
        // No step is used up here: the preview is closed and the next round, 10 ms later, looks at
        // the situation afresh.
        modal->close();
        schedule(10);
        return;
    }
    if (m_depth > 0) {
        QWidget* modal = QApplication::activeModalWidget();
        // Compares with the modal window that was open when the innermost running line began. A
        // click that opens a dialog started with none and now sees one, so the next line may run
        // inside it; a handler that merely processes events shows no new window, and the line is
        // put off by 10 ms.
        if (!modal || modal == m_modalAtStart.back().data()) {
            schedule(10);
            return;
        }
    }
    // As a window manager would, a modal window that is shown gets the input: one just
    // opened and not active yet, and one left without it when the one over it closed (a
    // report's preview).
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal->isVisible() && QApplication::activeWindow() != modal)
        driver::activate(modal);
    // Context and fixture lines belong to prepare and are passed over.
    while (m_next < m_steps.size() && m_steps[m_next].phase != Phase::Play)
        ++m_next;
    // The scenario passes as soon as no line is left, even while a modal window that a line opened
    // is still up.
    if (m_next >= m_steps.size())
        finish(true, {});
    // The position moves on before the line runs, so that a nested pump takes the following line
    // and not this one again. The reference stays valid because m_steps is filled only in play,
    // before the loop starts.
    const Command& c = m_steps[m_next++];
    m_line = c.line;
    report(QStringLiteral("line %1").arg(c.line));
    // Goes up and down together with m_depth, one entry for each line under way, so that the last
    // entry belongs to the innermost one.
    m_modalAtStart.emplace_back(QApplication::activeModalWidget());
    ++m_depth;
    // Scheduled before the line runs, so that a modal window it opens finds the next line
    // waiting in its own event loop.
    schedule(m_options.delayMs);
    failOnError([this, &c] { runStep(c); });
    --m_depth;
    m_modalAtStart.pop_back();
}

// Builds all that has to exist before the host does, in a fixed order: context, folders and their
// rights, token, database, then the fixture lines. Exceptions are left to failOnError in play.
void Player::prepare()
{
    if (!m_dir.isValid())
        failure(QStringLiteral("cannot make a temporary folder"));
    m_dbPath = m_dir.filePath(QStringLiteral("advsale.db"));
    // The host's context first: fixture dates default to the host's date.
    for (const Command& c : m_steps)
        if (c.phase == Phase::Context)
            (this->*c.form->run)(c);
    QDir(m_dir.path()).mkdir(QStringLiteral("out"));
    // The folders are laid out by this switch, so only a context line, run just above, can set it
    // in time.
    if (m_processServer) {
        // The database in a folder only the runner's user enters; the outputs where the
        // host's user writes.
        QDir(m_dir.path()).mkdir(QStringLiteral("private"));
        m_dbPath = m_dir.filePath(QStringLiteral("private/advsale.db"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("private")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Others may pass through the folder but not list it, which is enough to reach the out
        // folder by its name.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(outputPath(QString()),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    }
    // Set only now that the path is final; the fixtures and the server use the same string.
    m_db = QStringLiteral("sqlite:") + m_dbPath;
    // The server always asks who calls; without a `token` line the run makes its own.
    if (m_token.isEmpty())
        // 32 hex digits always: the server process reads it from a file, which must
        // hold at least that many.
        m_token = QStringLiteral("%1%2")
                      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    // Has to come before the fixture lines, which write into this database.
    initDatabase(m_db);
    // Goes through the lines in script order up to the first one to be played. Context lines are
    // reported here but not run a second time; setting m_line first makes a failure name the right
    // line.
    for (const Command& c : m_steps) {
        if (c.phase == Phase::Play)
            break;
        m_line = c.line;
        report(QStringLiteral("line %1").arg(c.line));
        if (c.phase != Phase::Context)
            (this->*c.form->run)(c);
    }
}

void Player::readUser(const Command& c)
{
    for (const QString& kv : c.args) {
        const QString key = kv.section(QLatin1Char('='), 0, 0);
        // Looks the key up in a table whose entries know which member to set. The value is all
        // that follows the first '=', so "k=a=b" passes on "a=b"; a key that matches no entry is
        // ignored here.
        for (const UserKey& k : userKeys())
            if (key == QLatin1String(k.name))
                k.apply(*this, kv.section(QLatin1Char('='), 1));
    }
}

void Player::readToken(const Command& c)
{
    // Being set in time keeps prepare from making a random token.
    m_token = c.args[0];
}

void Player::readReports(const Command& c)
{
    // A relative path counts from the scenario file's folder and not from the working directory;
    // an absolute one is kept.
    m_reports = QFileInfo(m_options.file).dir().absoluteFilePath(c.args[0]);
}

void Player::setupSql(const Command& c)
{
    fixtures::execSql(m_db, c.block);
}

void Player::setupSqlFile(const Command& c)
{
    const QStringList& a = c.args;
    // Found relative to the scenario file, as the reports folder is.
    QFile f(QFileInfo(m_options.file).dir().absoluteFilePath(a[0]));
    if (!f.open(QIODevice::ReadOnly))
        failure(QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString()));
    fixtures::execSql(m_db, QString::fromUtf8(f.readAll()));
}

void Player::setupDemo(const Command&)
{
    // The demo data replaces the fixture lines; mixed, neither would mean what it says.
    if (!seedDemo(m_db))
        failure(QStringLiteral("demo loads into an empty database: the lines before it "
                               "already made rows"));
}

void Player::dataBranch(const Command& c)
{
    const QStringList& a = c.args;
    // The context lines have been run by now, so m_date is either the host's date or unset, in
    // which case today's date stands in.
    const QDate hostDate = m_date.isValid() ? m_date : QDate::currentDate();
    bool given = false;
    const QString proc = option(a, 2, QStringLiteral("proc"), &given);
    // Three cases: without proc= the branch gets the host's date, proc=null stores none, and
    // another text is read as an ISO date.
    fixtures::addBranch(m_db, a[0], a[1],
                        !given                          ? hostDate
                        : proc == QLatin1String("null") ? QDate()
                                                        : isoDate(proc));
}

void Player::dataDateWindow(const Command& c)
{
    const QStringList& a = c.args;
    const QString after = option(a, 1, QStringLiteral("after"));
    const QString before = option(a, 1, QStringLiteral("before"));
    // A count may carry a fraction, as the stored numbers can.
    auto days = [](const QString& text) {
        return text == QLatin1String("null") ? QVariant() : QVariant(number(text));
    };
    // Each option is split at its first colon, so after=null:2.5 gives a null and the count 2.5.
    // Both options have to be present with a count, because number() refuses the empty text that
    // is left otherwise.
    fixtures::setDateWindow(m_db, a[0], nullable(after.section(':', 0, 0)),
                            days(after.section(':', 1)), nullable(before.section(':', 0, 0)),
                            days(before.section(':', 1)));
}

void Player::dataClient(const Command& c)
{
    const QStringList& a = c.args;
    // The sixth argument is optional, as value(5) gives an empty text when it is missing. The
    // first five are indexed directly and have to be there.
    fixtures::addClient(m_db, a[0], a[1], a[2], a[3], a[4], a.value(5));
}

void Player::dataService(const Command& c)
{
    const QStringList& a = c.args;
    fixtures::addService(m_db, a[0], a[1], a[2]);
}

void Player::dataAllow(const Command& c)
{
    const QStringList& a = c.args;
    // The arguments from the third on are passed as one list.
    fixtures::allow(m_db, a[0], a[1], a.mid(2));
}

void Player::dataSale(const Command& c)
{
    const QStringList& a = c.args;
    bool hasNf = false;
    bool hasRun = false;
    bool hasState = false;
    fixtures::Invoice invoice;
    invoice.nf = option(a, 5, QStringLiteral("nf"), &hasNf);
    invoice.run = option(a, 5, QStringLiteral("run"), &hasRun);
    const QString state = option(a, 5, QStringLiteral("nfstate"), &hasState);
    // Without nfstate= the default state of Invoice is kept.
    if (hasState)
        invoice.state = state;
    // nf= and run= come together or not at all, and nfstate= needs both. With none of them the
    // sale is stored without an invoice.
    if (hasNf != hasRun || (hasState && !hasNf))
        failure(QStringLiteral("an invoiced sale needs both nf= and run="));
    fixtures::addSale(m_db, a[0], a[1], a[2], isoDate(a[3]), number(a[4]),
                      hasNf ? std::optional(invoice) : std::nullopt);
}

void Player::dataOperator(const Command& c)
{
    const QStringList& a = c.args;
    const QString branches = option(a, 2, QStringLiteral("branches"));
    QString password = option(a, 2, QStringLiteral("password"));
    // An empty password= counts as not given, so a fixture operator gets the test password.
    if (password.isEmpty())
        password = fixtures::testPassword;
    fixtures::addOperator(m_db, a[0], a[1], branches.split(QLatin1Char(','), Qt::SkipEmptyParts),
                          password);
    // Kept in upper case, as buildEnvironment looks the host's operator up that way to sign in.
    m_passwords.insert(a[0].toUpper(), password);
}

// Starts the server as a process of its own or inside this one. Port 0 lets the system choose;
// m_port keeps the port in use, so that a restart can ask for the same one.
void Player::startServer(quint16 port)
{
    if (m_processServer) {
        // Started by the runner's user; the host acts as its own from then on.
        restoreOwner();
        // The process object and its token file are made once, and a restart after serverStop uses
        // them again.
        if (!m_serverProcess) {
            const QString tokenFile = m_dir.filePath(QStringLiteral("private/token"));
            QFile f(tokenFile);
            if (!f.open(QIODevice::WriteOnly) || f.write(m_token.toUtf8() + '\n') <= 0)
                failure(QStringLiteral("cannot write the server's token file"));
            f.close();
            // The file holds the service token, so only the runner's user may read it.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            m_serverProcess = std::make_unique<ServerProcess>(
                QCoreApplication::applicationDirPath() + QStringLiteral("/advsale-server"), m_db,
                tokenFile);
        }
        // The server has to be started before the rights are given up, since the private folder is
        // closed to the host's user.
        m_port = m_serverProcess->start(port);
        dropHostUser();
        return;
    }
    ServerOptions o;
    o.db = m_db;
    // Bound to the loopback address, so the server is reached from this machine only.
    o.listen = QStringLiteral("127.0.0.1:%1").arg(port);
    o.token = m_token.toUtf8();
    o.threads = 2;
    m_server = std::make_unique<AppServer>(o);
    m_server->start();
    m_port = m_server->port();
}

void Player::buildEnvironment()
{
    // `fail OPERATION TEXT`: the next call of that operation raises without reaching the
    // server.
    TNetConnection::resetCallCounts();
    // A queued text is used up by one call: two `fail` lines for the same operation break its next
    // two calls, in the order written, and the third goes through. Other operations return at
    // once.
    TNetConnection::faultHook = [this](const QString& operation) {
        auto it = m_faults.find(operation);
        if (it == m_faults.end() || it->isEmpty())
            return;
        const QString text = it->takeFirst();
        throw ConnectionError(text);
    };
    // The server comes first because the relay is made for the port it got.
    startServer(0);
    // The host reaches the server through the relay, which `server hang` stalls.
    m_relay = std::make_unique<Relay>(m_port);
    HostOptions o;
    o.operatorCode = m_operator;
    o.branch = m_branch;
    o.perBranch = m_perBranch;
    o.processingDate = m_date;
    o.serverHost = QStringLiteral("127.0.0.1");
    // The host is given the relay's port and not the server's; otherwise `server hang` would have
    // no effect on it.
    o.serverPort = m_relay->port();
    o.callTimeoutSeconds = m_callTimeout;
    o.language = m_language;
    o.token = m_token;
    o.embeddedServer = false;
    o.reportsDir = m_reports; // empty: the definitions beside the executable
    // A fixture operator signs in with its password; without one the host acts with the
    // service token.
    const auto password = m_passwords.constFind(m_operator.toUpper());
    // The dialog goes before a known password, so that a script can test signing in with a fixture
    // operator as well.
    if (m_signInDialog) {
        o.signIn = HostOptions::SignIn::Dialog;
    } else if (password != m_passwords.constEnd()) {
        o.signIn = HostOptions::SignIn::Password;
        o.password = *password;
    }
    m_host = std::make_unique<Host>(o);
    // The host explains a failed start or sign-in in a message, so the latest one recorded goes
    // into the report.
    auto lastMessage = [this] {
        const auto& messages = m_interaction.messages();
        return messages.empty() ? QString() : messages.back().text;
    };
    if (!m_host->start())
        failure(QStringLiteral("the host did not start: %1").arg(lastMessage()));
    QMainWindow* main = m_host->mainWindow();
    // A fixed size gives the screens the same room on each run.
    main->resize(1280, 800);
    main->show();
    driver::activate(main);
    // With the sign-in dialog the script's first lines fill it (runStep).
    if (!m_signInDialog && !m_host->signIn())
        failure(QStringLiteral("the host did not sign in: %1").arg(lastMessage()));
}

// Report screens are made on each opening: their designer's parameter hook is wrapped, once
// per instance, so that `expect param` sees what the last report run was given.
void Player::watchReports()
{
    // Runs before every line because a report screen may have been made since the last one.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (auto* designer : top->findChildren<TReportDesignerDialog*>()) {
            if (designer->property("scenarioWatched").toBool())
                continue;
            // Without the mark each further line would wrap the hook again around its own wrapper.
            designer->setProperty("scenarioWatched", true);
            // The previous hook is copied into the lambda before it is replaced and is called
            // first, so the copy taken of the parameters includes what it filled in.
            designer->BeforeGetQueryParams = [this, inner = designer->BeforeGetQueryParams](
                                                 TReportParams& params, bool& handled) {
                if (inner)
                    inner(params, handled);
                m_reportRan = true;
                m_reportParams = params;
            };
        }
    }
}

void Player::runStep(const Command& c)
{
    // The host is built by the first played line, once the fixtures are complete. The test on
    // m_host makes that happen once.
    if (!m_host) {
        buildEnvironment();
        if (m_signInDialog) {
            // This line and the next ones run inside the sign-in dialog's own loop, as a
            // person fills it; the dialog is open before the first of them.
            --m_next;
            // Does not return while the dialog is open. pump had already moved past this line, so
            // stepping m_next back makes the timer that is waiting run it inside the dialog's
            // loop, where m_host is set and the line is carried out.
            m_host->signIn();
            return;
        }
    }
    // Comes before the line itself, so a designer that exists by now is watched when this line
    // runs its report.
    watchReports();
    (this->*c.form->run)(c);
}

void Player::doOpen(const Command&)
{
    m_host->callIniProc();
}

void Player::doClose(const Command& c)
{
    const QStringList& a = c.args;
    QWidget* frame = windowFrame(m_host.get(), driver::requireWidget(a[0]));
    // Asks the window to close, as its title bar button would; a screen may refuse, and a later
    // line has to check the outcome.
    frame->close();
}

void Player::doWindow(const Command& c)
{
    const QStringList& a = c.args;
    QWidget* frame = windowFrame(m_host.get(), driver::requireWidget(a[0]));
    // A word other than minimized and maximized restores the window's normal size.
    if (a[1] == QLatin1String("minimized"))
        frame->showMinimized();
    else if (a[1] == QLatin1String("maximized"))
        frame->showMaximized();
    else
        frame->showNormal();
}

void Player::doFocus(const Command& c)
{
    const QStringList& a = c.args;
    driver::focus(driver::requireWidget(a[0]));
}

void Player::doType(const Command& c)
{
    const QStringList& a = c.args;
    // Takes no target: the text goes wherever the focus is, so an earlier line has to set it.
    driver::typeText(a[0]);
}

void Player::doKey(const Command& c)
{
    const QStringList& a = c.args;
    // The result is dereferenced without a test, so the key name has to be one that parseKeyName
    // knows.
    driver::pressKey(*parseKeyName(a[0]));
}

void Player::doClick(const Command& c)
{
    const QStringList& a = c.args;
    // When the click opens a modal window this call returns only after that window closes;
    // meanwhile pump runs the following lines inside it.
    driver::click(driver::require(a[0]), a[0]);
}

void Player::doCheck(const Command& c)
{
    const QStringList& a = c.args;
    driver::check(driver::requireWidget(a[0]), a[0]);
}

void Player::doCell(const Command& c)
{
    const QStringList& a = c.args;
    // Text that is no number becomes row 0, which the driver rejects because rows start at 1.
    driver::clickCell(driver::requireGrid(a[0]), a[1].toInt(), a[2]);
}

void Player::doTitle(const Command& c)
{
    const QStringList& a = c.args;
    driver::clickTitle(driver::requireGrid(a[0]), a[1]);
}

void Player::doEllipsis(const Command& c)
{
    const QStringList& a = c.args;
    // Works on the current cell, so a `cell` line usually goes before it.
    driver::clickEllipsis(driver::requireGrid(a[0]));
}

void Player::doClipboard(const Command& c)
{
    QGuiApplication::clipboard()->setText(clipboardText(c.args[0]));
}

void Player::expectClipboard(const Command& c)
{
    const QString found = QGuiApplication::clipboard()->text();
    // Needs an exact match, unlike matchText. The failure shows the expected text as the script
    // wrote it, escapes included.
    if (found != clipboardText(c.args[0]))
        failure(QStringLiteral("expected clipboard \"%1\", found \"%2\"").arg(c.args[0], found));
}

void Player::doDate(const Command& c)
{
    const QStringList& a = c.args;
    // As a person: into the edit, the old entry wiped, the date typed, then away with Tab.
    QWidget* w = driver::requireWidget(a[0]);
    auto* edit = qobject_cast<TMaskEdit*>(w);
    if (!edit)
        failure(QStringLiteral("'%1' is not a date edit").arg(a[0]));
    driver::focus(edit);
    edit->clear();
    // Typing has to start at the first place of the mask, wherever the cursor stood after the
    // clearing.
    edit->setCursorPosition(0);
    driver::typeText(a[1]);
    // Leaving the field lets its exit handling run on the date just typed.
    driver::pressKey(*parseKeyName(QStringLiteral("Tab")));
}

void Player::doAnswer(const Command& c)
{
    const QStringList& a = c.args;
    if (a[0] == QLatin1String("file")) {
        // The file lands in the run's output folder, which the host's user can write to and where
        // expectPdf looks for it.
        m_interaction.queueSaveFile(outputPath(a[1]));
        return;
    }
    if (a[0] == QLatin1String("text")) {
        // An empty text closes the question without one.
        m_interaction.queueText(a[1].isEmpty() ? std::nullopt : std::optional(a[1]));
        return;
    }
    // Queued for a later window, so this line has to stand before the one that raises the
    // question. A word other than yes, no and cancel counts as ok.
    m_interaction.queueAnswer(a[0] == QLatin1String("yes")      ? mrYes
                              : a[0] == QLatin1String("no")     ? mrNo
                              : a[0] == QLatin1String("cancel") ? mrCancel
                                                                : mrOk);
}

void Player::doPick(const Command& c)
{
    const QStringList& a = c.args;
    // Rows keep the numbers the script gives them, with 0 standing for none.
    m_interaction.queuePick(a[0] == QLatin1String("none") ? 0 : a[0].toInt());
}

void Player::doPickKeys(const Command& c)
{
    const QStringList& a = c.args;
    // No value at all stands for leaving the list without a choice, which differs from a list of
    // keys; otherwise all arguments are keys.
    if (a[0] == QLatin1String("none"))
        m_interaction.queuePickKeys(std::nullopt);
    else
        m_interaction.queuePickKeys(a);
}

void Player::doFail(const Command& c)
{
    const QStringList& a = c.args;
    // Only stored here; the fault hook set in buildEnvironment takes the texts from the front, one
    // per call.
    m_faults[a[0]].append(a[1]);
}

void Player::serverStop(const Command&)
{
    // Just one of the two kinds of server exists in a run. The reset lets serverStart see that the
    // embedded one is gone.
    if (m_server)
        m_server->stop();
    m_server.reset();
    if (m_serverProcess) {
        // The server process was started by the runner's user, so that user is taken back for the
        // stop and given up again afterwards.
        restoreOwner();
        m_serverProcess->stop();
        dropHostUser();
    }
    // The relay stops taking connections too; otherwise the host could still connect to it with no
    // server behind.
    m_relay->setListening(false);
}

void Player::serverStart(const Command&)
{
    // Asks for the port of the first start, because the relay was made for it. An embedded server
    // that is still running is left alone.
    if (m_processServer)
        startServer(m_port);
    else if (!m_server)
        startServer(m_port);
    m_relay->setListening(true);
}

void Player::serverHang(const Command& c)
{
    const QStringList& a = c.args;
    // Without an argument the relay is hung at once; with one it is told the operation to hang at.
    if (a.isEmpty())
        m_relay->setHung(true);
    else
        m_relay->hangAt(a[0]);
}

void Player::serverResume(const Command&)
{
    m_relay->setHung(false);
}

void Player::expectMessage(const Command& c)
{
    const QStringList& a = c.args;
    const auto& messages = m_interaction.messages();
    // Messages are checked one by one in the order they came: after A and B the first such line
    // compares A and the second B. It does not wait for a message still to come.
    if (m_checkedMessages >= messages.size())
        failure(QStringLiteral("expected message %1, found no message").arg(quoted(a[0])));
    matchText(QStringLiteral("message"), clipboardText(a[0]), messages[m_checkedMessages].text);
    // Moves on only after a match, since a mismatch has thrown by then.
    ++m_checkedMessages;
}

void Player::expectNoMessage(const Command&)
{
    const auto& messages = m_interaction.messages();
    // Looks only at messages that no expectMessage line has used up yet.
    if (m_checkedMessages < messages.size())
        failure(QStringLiteral("expected no message, found %1")
                    .arg(quoted(messages[m_checkedMessages].text)));
}

void Player::expectText(const Command& c)
{
    const QStringList& a = c.args;
    if (a[0].contains(QLatin1Char('.'))) {
        // CATALOGUE.KEY: an entry of a screen's message catalogue.
        auto* catalogue = qobject_cast<TMessages*>(driver::require(a[0].section('.', 0, 0)));
        if (!catalogue)
            failure(QStringLiteral("'%1' is not a message catalogue").arg(a[0].section('.', 0, 0)));
        // The key is all that follows the first dot, so "msgs.a.b" asks the catalogue msgs for
        // "a.b".
        matchText(QStringLiteral("text"), a[1], catalogue->Msg(a[0].section('.', 1)));
        return;
    }
    matchText(QStringLiteral("text"), a[1], driver::textOf(driver::require(a[0]), a[0]));
}

void Player::expectCaption(const Command& c)
{
    const QStringList& a = c.args;
    matchText(QStringLiteral("caption"), a[1], driver::captionOf(driver::require(a[0]), a[0]));
}

void Player::expectHint(const Command& c)
{
    const QStringList& a = c.args;
    matchText(QStringLiteral("hint"), a[1], driver::hintOf(driver::require(a[0]), a[0]));
}

void Player::expectEnabled(const Command& c)
{
    const QStringList& a = c.args;
    // The answer is turned into "yes" or "no" and compared exactly, as for checked and visible.
    matchWord(QStringLiteral("enabled"), a[1], yesNo(driver::enabledOf(driver::require(a[0]))));
}

void Player::expectChecked(const Command& c)
{
    const QStringList& a = c.args;
    matchWord(QStringLiteral("checked"), a[1],
              yesNo(driver::checkedOf(driver::require(a[0]), a[0])));
}

void Player::expectVisible(const Command& c)
{
    const QStringList& a = c.args;
    matchWord(QStringLiteral("visible"), a[1], yesNo(driver::visibleOf(driver::require(a[0]))));
}

void Player::expectFocus(const Command& c)
{
    const QStringList& a = c.args;
    QWidget* w = driver::requireWidget(a[0]);
    if (!driver::hasFocus(w)) {
        // The failure names the control that has the focus instead, which helps to see where the
        // keys went.
        const QString now = driver::focusName();
        failure(QStringLiteral("expected focus on %1, found %2")
                    .arg(a[0], now.isEmpty() ? QStringLiteral("no focus") : now));
    }
}

void Player::expectWindow(const Command& c)
{
    const QStringList& a = c.args;
    // Uses find and not require, because a missing window is a result a script can expect, as
    // "absent".
    QObject* o = driver::find(a[0]);
    auto* w = qobject_cast<QWidget*>(o);
    const QString state = !o   ? QStringLiteral("absent")
                          : !w ? QStringLiteral("not a window")
                               : windowStateName(windowFrame(m_host.get(), w));
    matchWord(QStringLiteral("window"), a[1], state);
}

void Player::expectInstances(const Command& c)
{
    const QStringList& a = c.args;
    // Zero is a valid expectation, and objects of derived classes are counted too.
    matchWord(QStringLiteral("instances"), a[1], QString::number(driver::instances(a[0])));
}

void Player::expectRows(const Command& c)
{
    const QStringList& a = c.args;
    matchWord(QStringLiteral("rows"), a[1],
              QString::number(driver::requireGrid(a[0])->model()->rowCount()));
}

void Player::expectCell(const Command& c)
{
    const QStringList& a = c.args;
    matchText(QStringLiteral("cell"), a[3],
              driver::cellText(driver::requireGrid(a[0]), a[1].toInt(), a[2]));
}

void Player::expectCurrent(const Command& c)
{
    const QStringList& a = c.args;
    // The grid's index starts at 0 and the script's rows at 1.
    matchWord(QStringLiteral("current row"), a[1],
              QString::number(driver::requireGrid(a[0])->currentRowIndex() + 1));
}

void Player::expectColumn(const Command& c)
{
    const QStringList& a = c.args;
    Field* field = driver::requireGrid(a[0])->selectedField();
    matchWord(QStringLiteral("column"), a[1], field ? field->fieldName() : QStringLiteral("none"));
}

void Player::expectButton(const Command& c)
{
    const QStringList& a = c.args;
    TDBGrid* grid = driver::requireGrid(a[0]);
    // Reads the style set for the column and not whether a button is showing now; clickEllipsis
    // needs the button itself to be visible.
    const auto style = grid->columns()[driver::gridColumn(grid, a[1])]->buttonStyle();
    matchWord(QStringLiteral("button"), a[2],
              style == TDBGridColumn::ButtonStyle::Ellipsis ? QStringLiteral("ellipsis")
                                                            : QStringLiteral("none"));
}

void Player::expectState(const Command& c)
{
    const QStringList& a = c.args;
    matchWord(QStringLiteral("state"), a[1], driver::stateName(*driver::requireDataSet(a[0])));
}

void Player::expectValue(const Command& c)
{
    const QStringList& a = c.args;
    ClientDataSet* data = driver::requireDataSet(a[0]);
    // Tested first so that a closed dataset is reported as such and its fields are not asked for.
    if (!data->active())
        failure(QStringLiteral("expected value %1, found the dataset closed").arg(quoted(a[2])));
    matchText(QStringLiteral("value"), a[2], data->fieldByName(a[1])->asString());
}

void Player::expectCursor(const Command& c)
{
    const QStringList& a = c.args;
    // What a person sees: the cursor on top of the application's override stack, which
    // the screens' cursor and the busy cursor of a server call both use.
    const QCursor* shown = QGuiApplication::overrideCursor();
    const int code = screenCursor();
    // "default" needs both no override cursor and the default code. An override goes before the
    // code, and the code is named only when there is no override.
    const QString name = !shown && code == crDefault                 ? QStringLiteral("default")
                         : shown && shown->shape() == Qt::WaitCursor ? QStringLiteral("hourglass")
                         : shown ? QStringLiteral("shape %1").arg(int(shown->shape()))
                                 : QStringLiteral("code %1").arg(code);
    matchWord(QStringLiteral("cursor"), a[0], name);
}

void Player::expectSale(const Command& c)
{
    const QStringList& a = c.args;
    // Read straight from the database and not through the host, so it shows what was really
    // stored.
    const auto sale = fixtures::findSale(m_db, a[0], a[1], a[2], isoDate(a[3]));
    if (!sale)
        failure(QStringLiteral("expected a sale of %1, found none").arg(a[4]));
    // Both quantities pass through numberText, so "5.0" in the script matches a stored 5.
    matchWord(QStringLiteral("quantity"), numberText(number(a[4])), numberText(sale->qty));
    bool hasNf = false;
    const QString nf = option(a, 5, QStringLiteral("nf"), &hasNf);
    // The invoice number is compared only when the line gives nf=, even an empty one.
    if (hasNf)
        matchText(QStringLiteral("invoice number"), nf, sale->nf);
}

void Player::expectNoSale(const Command& c)
{
    const QStringList& a = c.args;
    const auto sale = fixtures::findSale(m_db, a[0], a[1], a[2], isoDate(a[3]));
    if (sale)
        failure(QStringLiteral("expected no sale, found a sale of %1").arg(numberText(sale->qty)));
}

void Player::expectSales(const Command& c)
{
    const QStringList& a = c.args;
    matchWord(QStringLiteral("sales"), a[1], QString::number(fixtures::countSales(m_db, a[0])));
}

void Player::expectInvoice(const Command& c)
{
    const QStringList& a = c.args;
    const QString state = fixtures::invoiceState(m_db, a[0], a[1]);
    // An empty state is given the words "no invoice", which a script can expect.
    matchWord(QStringLiteral("invoice"), a[2],
              state.isEmpty() ? QStringLiteral("no invoice") : state);
}

void Player::expectParam(const Command& c)
{
    const QStringList& a = c.args;
    if (!m_reportRan)
        failure(
            QStringLiteral("expected param %1 %2, found no report run").arg(a[0], quoted(a[1])));
    const TReportParam* param = ParamByName(m_reportParams, a[0]);
    QString found = QStringLiteral("unset");
    // A parameter that is missing, invalid or null reads as "unset".
    if (param && param->value.isValid() && !param->value.isNull()) {
        const QVariant& v = param->value;
        // Dates are written in ISO form so that the result does not depend on the locale; a date
        // with a time loses the time.
        found = v.typeId() == QMetaType::QDate       ? v.toDate().toString(Qt::ISODate)
                : v.typeId() == QMetaType::QDateTime ? v.toDateTime().date().toString(Qt::ISODate)
                                                     : v.toString();
    }
    matchText(QStringLiteral("param"), a[1], found);
}

void Player::expectCalls(const Command& c)
{
    const QStringList& a = c.args;
    // Counted from the reset at the start of buildEnvironment, so calls made while the host was
    // starting are included.
    matchWord(QStringLiteral("calls"), a[1], QString::number(TNetConnection::callCount(a[0])));
}

void Player::expectSql(const Command& c)
{
    const QStringList& a = c.args;
    matchText(QStringLiteral("result"), a[1], fixtures::querySql(m_db, a[0]));
}

} // namespace adv::scenario

namespace adv::scenario {

void Player::readServerProcess(const Command&)
{
    // Only sets a switch: prepare lays out the folders by it, and startServer picks the kind of
    // server.
    m_processServer = true;
}

QString Player::outputPath(const QString& name) const
{
    // An empty name gives the folder itself, which prepare uses to set its rights.
    return m_dir.filePath(QStringLiteral("out/") + name);
}

void Player::expectNoDatabase(const Command&)
{
    // Root reads every file: its runs prove the point only once the host acts as another.
    if (m_processServer && ::getuid() == 0 && !hostUserDropped())
        failure(QStringLiteral("expected the host to act as an unprivileged user"));
    // The result names what is held and is empty when there is nothing, so it can go straight into
    // the failure.
    const QString held = databaseHeld(m_dbPath);
    if (!held.isEmpty())
        failure(QStringLiteral("expected the host to hold no database, found %1").arg(held));
}

void Player::expectPdf(const Command& c)
{
    const QStringList& a = c.args;
    QProcess text;
    // Needs the pdftotext program on the path; the "-" makes it write the text to its standard
    // output.
    text.start(QStringLiteral("pdftotext"), {outputPath(a[0]), QStringLiteral("-")});
    // A program that cannot be started, one that takes longer than 30 seconds and a file it cannot
    // read all end in the same failure.
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        failure(QStringLiteral("expected a PDF file %1, found none readable").arg(a[0]));
    const QString found = QString::fromUtf8(text.readAllStandardOutput());
    // A plain, case-sensitive search, so a phrase that the extracted text breaks across two lines
    // is not found.
    if (!found.contains(a[1]))
        failure(QStringLiteral("expected the PDF %1 to hold %2").arg(a[0], quoted(a[1])));
}

} // namespace adv::scenario
