#pragma once
// Scenario files: reading, tokenizing and checking the lines of a .scn file. Each command
// form names the player's handler that runs it, but reading a file runs none and touches
// nothing of the host; the parent process parses to list the scenarios, the child parses
// the same file again to play one of them.

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>
#include <stdexcept>

namespace adv::scenario {

// What a line is for: context, setup and data lines build the starting state and must come
// before every other line of the scenario. Context lines (the host's user, its token, the
// reports folder) are read before the database is made, the setup and data lines then fill
// it in their order, and the play lines run one by one on the host.
enum class Phase { Context, Setup, Data, Play };

class Player;
struct Command;
using Check = std::function<void(const QStringList& args, int line)>;
using Run = void (Player::*)(const Command& c);

// One command form of the language: its name, how many arguments it takes, its phase, the
// check of its arguments when the file is read and the player's handler that runs it.
struct CommandForm
{
    const char* name;
    int minArgs;
    int maxArgs; // -1: no limit
    Phase phase;
    Check check; // empty: any arguments in number will do
    Run run;
};

// A key of the `user` line: the check of its value when the file is read, and where the
// player keeps it.
struct UserKey
{
    const char* name;
    std::function<void(const QString& value, int line)> check; // empty: any value
    std::function<void(Player& player, const QString& value)> apply;
};
const QList<UserKey>& userKeys();

struct Command
{
    int line = 0;
    QString name;     // "click", "expect message", "server stop", ...
    QStringList args; // after the name's words, unquoted
    QString block;    // the SQL text of a `sql` ... `end` block
    Phase phase = Phase::Play;
    const CommandForm* form = nullptr;
};

// Every command form, in one table (commands.cpp).
const QList<CommandForm>& commandForms();

// The command of one line's tokens, its arguments checked; throws SyntaxError.
Command makeCommand(const QStringList& tokens, int line);

struct Scenario
{
    QString title;
    int line = 0;
    QList<Command> commands;
    // A syntax error inside this scenario (or the prelude) fails it without playing it.
    int errorLine = 0;
    QString error;
};

struct ScriptFile
{
    QString path; // as given on the command line
    QList<Command> prelude;
    QList<Scenario> scenarios;
    // Set when the file cannot be read or holds no scenario.
    int errorLine = 0;
    QString error;
};

class SyntaxError : public std::runtime_error
{
public:
    SyntaxError(int lineNo, const QString& message)
        : std::runtime_error(message.toStdString()), line(lineNo), text(message)
    {
    }
    int line;
    QString text;
};

// Splits a line into arguments: blanks separate, double quotes group, \" and \\ escape
// inside quotes. A quoted part may follow text directly (nf="" is `nf=`).
QStringList tokenize(const QString& line, int lineNumber);

// Never throws: syntax errors are stored in the file or in the scenario they belong to.
ScriptFile parseScript(const QString& path);
ScriptFile parseScriptText(const QString& path, const QString& text);

// A key of the `key` command: "Tab", "Shift+Tab", "Ctrl+F8", "Enter", ...
struct KeyChord
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    QString text; // what the key types (Tab, Enter, Escape, Backspace), else empty
};
std::optional<KeyChord> parseKeyName(const QString& name);

// Matching of expected texts: a trailing '*' matches any rest.
bool textMatches(const QString& expected, const QString& actual);

} // namespace adv::scenario
