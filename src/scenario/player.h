#pragma once
// The child side: plays one scenario of a file on a real host, a real server and a fresh
// SQLite database, reporting to the parent over standard output (see supervisor.h).

#include "script.h"
#include "serverprocess.h"

#include <frmdadosgerrel.h>
#include <interaction.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QWidget;

namespace adv {
class AppServer;
class Host;
} // namespace adv

namespace adv::scenario {

class Relay;

// A step that did not hold: the text after "file:line: ".
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString& message)
        : std::runtime_error(message.toStdString()), text(message)
    {
    }
    QString text;
};

struct PlayOptions
{
    QString file;
    int scenario = 0;
    bool visible = false;
    int delayMs = 0;
};

class Player;

// Takes the queued answers; a question or pick list that finds none fails the scenario at
// once instead of reaching the application's error handling.
class ScenarioInteraction : public RecordingInteraction
{
public:
    explicit ScenarioInteraction(Player& player) : m_player(player) {}
    void showMessage(MessageKind kind, const QString& text) override;
    int ask(MessageKind kind, const QString& text, unsigned buttons,
            const AskOptions& options = {}) override;
    std::optional<QString> askText(const QString& title, const QString& prompt,
                                   const QString& initial) override;
    std::optional<int> pickOne(ClientDataSet& data, const QString& title) override;
    std::optional<QStringList> pickMany(ClientDataSet& data, const QString& keyField,
                                        const QString& title, const QStringList& marked) override;

private:
    Player& m_player;
};

class Player : public QObject
{
public:
    explicit Player(PlayOptions options);
    ~Player() override;

    // Runs the event loop until the scenario ends; never returns (the process exits with
    // the result reported).
    [[noreturn]] void play();
    // Ends the scenario now with a failure at the current line.
    [[noreturn]] void failNow(const QString& text);

private:
    void schedule(int delayMs);
    void pump();
    void runStep(const Command& c);
    void prepare();          // database, setup and data lines, before anything plays
    void buildEnvironment(); // server and host, at the first line that plays
    void startServer(quint16 port);
    void watchReports();
    // The handlers of the command forms, one per form; commandForms() names them.
    friend const QList<CommandForm>& commandForms();
    friend const QList<UserKey>& userKeys();
    // Context lines, read before the database is made.
    void readUser(const Command& c);
    void readReports(const Command& c);
    void readToken(const Command& c);
    // Setup and data lines: the starting state of the database.
    void setupSql(const Command& c);
    void setupSqlFile(const Command& c);
    void setupDemo(const Command& c);
    void dataBranch(const Command& c);
    void dataDateWindow(const Command& c);
    void dataClient(const Command& c);
    void dataService(const Command& c);
    void dataAllow(const Command& c);
    void dataSale(const Command& c);
    void dataOperator(const Command& c);
    // Actions and answers, as a person gives them.
    void doOpen(const Command& c);
    void doClose(const Command& c);
    void doWindow(const Command& c);
    void doFocus(const Command& c);
    void doType(const Command& c);
    void doKey(const Command& c);
    void doClick(const Command& c);
    void doCheck(const Command& c);
    void doCell(const Command& c);
    void doTitle(const Command& c);
    void doEllipsis(const Command& c);
    void doDate(const Command& c);
    void doClipboard(const Command& c);
    void expectClipboard(const Command& c);
    void doAnswer(const Command& c);
    void doPick(const Command& c);
    void doPickKeys(const Command& c);
    void doFail(const Command& c);
    // Faults of the server and of the link to it.
    void serverStop(const Command& c);
    void serverStart(const Command& c);
    void serverHang(const Command& c);
    void serverResume(const Command& c);
    void readServerProcess(const Command& c);
    // Checks: each fails the scenario with what it expected and what it found.
    void expectMessage(const Command& c);
    void expectNoMessage(const Command& c);
    void expectText(const Command& c);
    void expectEnabled(const Command& c);
    void expectChecked(const Command& c);
    void expectVisible(const Command& c);
    void expectFocus(const Command& c);
    void expectRows(const Command& c);
    void expectCell(const Command& c);
    void expectCurrent(const Command& c);
    void expectColumn(const Command& c);
    void expectState(const Command& c);
    void expectValue(const Command& c);
    void expectButton(const Command& c);
    void expectWindow(const Command& c);
    void expectInstances(const Command& c);
    void expectHint(const Command& c);
    void expectCaption(const Command& c);
    void expectCalls(const Command& c);
    void expectSale(const Command& c);
    void expectNoSale(const Command& c);
    void expectSales(const Command& c);
    void expectInvoice(const Command& c);
    void expectSql(const Command& c);
    void expectParam(const Command& c);
    void expectCursor(const Command& c);
    void expectNoDatabase(const Command& c);
    void expectPdf(const Command& c);
    // A file the host writes in the scenario's folder of outputs.
    QString outputPath(const QString& name) const;
    // Runs work; any error it raises ends the scenario as failed with its text.
    void failOnError(const std::function<void()>& work);
    [[noreturn]] void finish(bool passed, const QString& text);

    PlayOptions m_options;
    ScriptFile m_file;
    std::vector<Command> m_steps;
    size_t m_next = 0;
    int m_line = 0;
    int m_depth = 0; // steps under way (more than one while a modal window runs)
    std::vector<QPointer<QWidget>> m_modalAtStart;
    bool m_scheduled = false;

    QTemporaryDir m_dir;
    QString m_dbPath;
    QString m_db; // "sqlite:PATH"
    QString m_token;
    QString m_operator;
    QString m_branch;
    bool m_perBranch = false;
    QDate m_date;
    QString m_reports;
    int m_callTimeout = 30; // seconds
    bool m_signInDialog = false;
    QHash<QString, QString> m_passwords; // fixture operators' passwords, by upper-case code
    QString m_language;                  // "en" or "pt"; empty for the built-in texts
    quint16 m_port = 0;                  // the server's; the host's is the relay's
    std::unique_ptr<AppServer> m_server;
    bool m_processServer = false; // `server process`: advsale-server runs apart
    std::unique_ptr<ServerProcess> m_serverProcess;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<Host> m_host;
    ScenarioInteraction m_interaction;
    size_t m_checkedMessages = 0;
    QHash<QString, QStringList> m_faults; // operation -> texts of its next failing calls
    bool m_reportRan = false;
    TReportParams m_reportParams; // as the last report run got them
};

} // namespace adv::scenario
