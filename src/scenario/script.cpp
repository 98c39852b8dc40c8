#include "script.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace adv::scenario {

namespace {

using Check = std::function<void(const QStringList& args, int line)>;

struct CommandForm
{
    const char* name;
    int minArgs;
    int maxArgs; // -1: no limit
    Phase phase;
    Check check;
};

[[noreturn]] void syntax(int line, const QString& text)
{
    throw SyntaxError(line, text);
}

Check oneOf(int index, QStringList words)
{
    return [index, words](const QStringList& args, int line) {
        if (index < args.size() && !words.contains(args[index]))
            syntax(line, QStringLiteral("'%1' is not one of %2")
                             .arg(args[index], words.join(QLatin1Char('/'))));
    };
}

bool isCount(const QString& text, bool allowZero)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && (n > 0 || (allowZero && n == 0));
}

Check count(int index, bool allowZero)
{
    return [index, allowZero](const QStringList& args, int line) {
        if (index < args.size() && !isCount(args[index], allowZero))
            syntax(line, QStringLiteral("'%1' is not a %2 number")
                             .arg(args[index], allowZero ? QStringLiteral("whole")
                                                         : QStringLiteral("positive")));
    };
}

bool isIsoDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return form.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

void requireDate(const QString& text, int line)
{
    if (!isIsoDate(text))
        syntax(line, QStringLiteral("'%1' is not a date YYYY-MM-DD").arg(text));
}

Check dateAt(int index)
{
    return [index](const QStringList& args, int line) {
        if (index < args.size())
            requireDate(args[index], line);
    };
}

// Options written KEY=VALUE after the positional arguments.
Check options(int first, QStringList keys,
              std::function<void(const QString&, const QString&, int)> value = {})
{
    return [first, keys, value](const QStringList& args, int line) {
        for (int i = first; i < args.size(); ++i) {
            const int eq = args[i].indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? args[i] : args[i].left(eq);
            if (eq < 0 || !keys.contains(key))
                syntax(line,
                       QStringLiteral("'%1' is not one of %2")
                           .arg(args[i], keys.join(QStringLiteral("=, ")) + QLatin1Char('=')));
            if (value)
                value(key, args[i].mid(eq + 1), line);
        }
    };
}

Check all(std::initializer_list<Check> checks)
{
    std::vector<Check> list(checks);
    return [list](const QStringList& args, int line) {
        for (const Check& c : list)
            c(args, line);
    };
}

void userValue(const QString& key, const QString& value, int line)
{
    if (key == QLatin1String("per-branch") && value != QLatin1String("yes") &&
        value != QLatin1String("no"))
        syntax(line, QStringLiteral("per-branch takes yes or no, not '%1'").arg(value));
    if (key == QLatin1String("date"))
        requireDate(value, line);
    if (key == QLatin1String("signin") && value != QLatin1String("auto") &&
        value != QLatin1String("dialog"))
        syntax(line, QStringLiteral("signin takes auto or dialog, not '%1'").arg(value));
    if (key == QLatin1String("language") && value != QLatin1String("pt") &&
        value != QLatin1String("en"))
        syntax(line, QStringLiteral("language takes pt or en, not '%1'").arg(value));
    if (key == QLatin1String("call-timeout") && !isCount(value, false))
        syntax(
            line,
            QStringLiteral("call-timeout takes a positive number of seconds, not '%1'").arg(value));
}

void windowValue(const QString& key, const QString& value, int line)
{
    static const QRegularExpression form(QStringLiteral("^(null|.):(null|-?\\d+(\\.\\d+)?)$"));
    Q_UNUSED(key);
    if (!form.match(value).hasMatch())
        syntax(line, QStringLiteral("'%1' is not FLAG:DAYS").arg(value));
}

void saleValue(const QString& key, const QString& value, int line)
{
    static const QStringList states = {"open",    "transmitted", "accepted", "denied",
                                       "emitted", "approved",    "closed",   "locked"};
    if (key == QLatin1String("nfstate") && !states.contains(value))
        syntax(line, QStringLiteral("'%1' is not one of %2").arg(value, states.join('/')));
}

const QList<CommandForm>& commandForms()
{
    static const QStringList yesNo = {"yes", "no"};
    static const QList<CommandForm> list = {
        // setup
        {"sql", 0, 0, Phase::Setup, {}},
        {"sql-file", 1, 1, Phase::Setup, {}},
        {"demo", 0, 0, Phase::Setup, {}},
        {"user", 1, -1, Phase::Setup,
         options(0,
                 {"operator", "branch", "per-branch", "date", "call-timeout", "signin", "language"},
                 userValue)},
        {"reports", 1, 1, Phase::Setup, {}},
        {"token", 1, 1, Phase::Setup, {}},
        // data
        {"branch", 2, 3, Phase::Data,
         options(2, {"proc"},
                 [](const QString&, const QString& v, int line) { requireDate(v, line); })},
        {"datewindow", 3, 3, Phase::Data, options(1, {"after", "before"}, windowValue)},
        {"client", 5, 6, Phase::Data, {}},
        {"service", 3, 3, Phase::Data, {}},
        {"allow", 3, -1, Phase::Data, {}},
        {"sale", 5, 8, Phase::Data,
         all({dateAt(3), options(5, {"nf", "run", "nfstate"}, saleValue)})},
        {"operator", 3, 4, Phase::Data, options(2, {"branches", "password"})},
        // actions
        {"open", 0, 0, Phase::Play, {}},
        {"close", 1, 1, Phase::Play, {}},
        {"window", 2, 2, Phase::Play, oneOf(1, {"normal", "minimized", "maximized"})},
        {"focus", 1, 1, Phase::Play, {}},
        {"type", 1, 1, Phase::Play, {}},
        {"key", 1, 1, Phase::Play,
         [](const QStringList& args, int line) {
             if (!parseKeyName(args[0]))
                 syntax(line, QStringLiteral("unknown key '%1'").arg(args[0]));
         }},
        {"click", 1, 1, Phase::Play, {}},
        {"check", 1, 1, Phase::Play, {}},
        {"cell", 3, 3, Phase::Play, count(1, false)},
        {"title", 2, 2, Phase::Play, {}},
        {"ellipsis", 1, 1, Phase::Play, {}},
        {"date", 2, 2, Phase::Play, {}},
        // answers
        {"answer", 1, 2, Phase::Play,
         [](const QStringList& args, int line) {
             // answer yes/no/ok/cancel, or answer text TEXT for a question that asks for a text.
             if (args[0] == QLatin1String("text")
                     ? args.size() != 2
                     : args.size() != 1 ||
                           !QStringList{"yes", "no", "ok", "cancel"}.contains(args[0]))
                 syntax(line, QStringLiteral("answer takes yes, no, ok, cancel or text TEXT"));
         }},
        {"pick", 1, 1, Phase::Play,
         [](const QStringList& args, int line) {
             if (args[0] != QLatin1String("none") && !isCount(args[0], false))
                 syntax(line,
                        QStringLiteral("pick takes a row number or none, not '%1'").arg(args[0]));
         }},
        {"pick-keys", 1, -1, Phase::Play,
         [](const QStringList& args, int line) {
             if (args.size() > 1 && args.contains(QStringLiteral("none")))
                 syntax(line, QStringLiteral("pick-keys none takes no keys"));
         }},
        // faults
        {"fail", 2, 2, Phase::Play, {}},
        {"server stop", 0, 0, Phase::Play, {}},
        {"server start", 0, 0, Phase::Play, {}},
        {"server hang", 0, 1, Phase::Play, {}},
        {"server resume", 0, 0, Phase::Play, {}},
        // checks
        {"expect message", 1, 1, Phase::Play, {}},
        {"expect no-message", 0, 0, Phase::Play, {}},
        {"expect text", 2, 2, Phase::Play, {}},
        {"expect enabled", 2, 2, Phase::Play, oneOf(1, yesNo)},
        {"expect checked", 2, 2, Phase::Play, oneOf(1, yesNo)},
        {"expect visible", 2, 2, Phase::Play, oneOf(1, yesNo)},
        {"expect focus", 1, 1, Phase::Play, {}},
        {"expect rows", 2, 2, Phase::Play, count(1, true)},
        {"expect cell", 4, 4, Phase::Play, count(1, false)},
        {"expect current", 2, 2, Phase::Play, count(1, true)},
        {"expect column", 2, 2, Phase::Play, {}},
        {"expect state", 2, 2, Phase::Play, oneOf(1, {"inactive", "browse", "edit", "insert"})},
        {"expect value", 3, 3, Phase::Play, {}},
        {"expect button", 3, 3, Phase::Play, oneOf(2, {"ellipsis", "none"})},
        {"expect window", 2, 2, Phase::Play,
         oneOf(1, {"normal", "minimized", "maximized", "hidden", "absent"})},
        {"expect instances", 2, 2, Phase::Play, count(1, true)},
        {"expect hint", 2, 2, Phase::Play, {}},
        {"expect caption", 2, 2, Phase::Play, {}},
        {"expect calls", 2, 2, Phase::Play, count(1, true)},
        {"expect sale", 5, 6, Phase::Play, all({dateAt(3), options(5, {"nf"})})},
        {"expect no-sale", 4, 4, Phase::Play, dateAt(3)},
        {"expect sales", 2, 2, Phase::Play, count(1, true)},
        {"expect invoice", 3, 3, Phase::Play, {}},
        {"expect sql", 2, 2, Phase::Play, {}},
        {"expect param", 2, 2, Phase::Play, {}},
        {"expect cursor", 1, 1, Phase::Play, oneOf(0, {"default", "hourglass"})},
    };
    return list;
}

const CommandForm* findForm(const QString& name)
{
    for (const CommandForm& s : commandForms())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

Command makeCommand(const QStringList& tokens, int line)
{
    Command c;
    c.line = line;
    int words = 1;
    QString name = tokens[0];
    if ((name == QLatin1String("expect") || name == QLatin1String("server"))) {
        if (tokens.size() < 2)
            syntax(line, QStringLiteral("'%1' needs a kind").arg(name));
        name += QLatin1Char(' ') + tokens[1];
        words = 2;
    }
    const CommandForm* form = findForm(name);
    if (!form)
        syntax(line, QStringLiteral("unknown command '%1'").arg(name));
    c.name = name;
    c.args = tokens.mid(words);
    c.phase = form->phase;
    const int n = int(c.args.size());
    if (n < form->minArgs || (form->maxArgs >= 0 && n > form->maxArgs)) {
        const QString wanted =
            form->minArgs == form->maxArgs ? QString::number(form->minArgs)
            : form->maxArgs < 0            ? QStringLiteral("at least %1").arg(form->minArgs)
                                : QStringLiteral("%1 to %2").arg(form->minArgs).arg(form->maxArgs);
        syntax(line,
               QStringLiteral("'%1' takes %2 argument(s), found %3").arg(name, wanted).arg(n));
    }
    if (form->check)
        form->check(c.args, line);
    return c;
}

} // namespace

QStringList tokenize(const QString& line, int lineNumber)
{
    QStringList out;
    QString current;
    bool inToken = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch.isSpace()) {
            if (inToken)
                out << current;
            current.clear();
            inToken = false;
            continue;
        }
        inToken = true;
        if (ch != QLatin1Char('"')) {
            current += ch;
            continue;
        }
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            const QChar q = line[i];
            if (q == QLatin1Char('"')) {
                closed = true;
                break;
            }
            if (q == QLatin1Char('\\') && i + 1 < line.size() &&
                (line[i + 1] == QLatin1Char('"') || line[i + 1] == QLatin1Char('\\'))) {
                current += line[++i];
                continue;
            }
            current += q;
        }
        if (!closed)
            syntax(lineNumber, QStringLiteral("unterminated quote"));
    }
    if (inToken)
        out << current;
    return out;
}

std::optional<KeyChord> parseKeyName(const QString& name)
{
    static const QList<std::pair<QString, std::pair<Qt::Key, QString>>> keys = {
        {"Tab", {Qt::Key_Tab, "\t"}},
        {"Enter", {Qt::Key_Return, "\r"}},
        {"Escape", {Qt::Key_Escape, "\x1b"}},
        {"Backspace", {Qt::Key_Backspace, "\b"}},
        {"Delete", {Qt::Key_Delete, ""}},
        {"Insert", {Qt::Key_Insert, ""}},
        {"Up", {Qt::Key_Up, ""}},
        {"Down", {Qt::Key_Down, ""}},
        {"Left", {Qt::Key_Left, ""}},
        {"Right", {Qt::Key_Right, ""}},
        {"Home", {Qt::Key_Home, ""}},
        {"End", {Qt::Key_End, ""}},
        {"PageUp", {Qt::Key_PageUp, ""}},
        {"PageDown", {Qt::Key_PageDown, ""}},
    };
    QStringList parts = name.split(QLatin1Char('+'));
    KeyChord chord;
    const QString base = parts.takeLast();
    for (const QString& m : parts) {
        if (m == QLatin1String("Ctrl"))
            chord.modifiers |= Qt::ControlModifier;
        else if (m == QLatin1String("Shift"))
            chord.modifiers |= Qt::ShiftModifier;
        else if (m == QLatin1String("Alt"))
            chord.modifiers |= Qt::AltModifier;
        else
            return std::nullopt;
    }
    bool found = false;
    for (const auto& [keyName, key] : keys) {
        if (keyName == base) {
            chord.key = key.first;
            chord.text = key.second;
            found = true;
        }
    }
    if (!found && base.size() >= 2 && base[0] == QLatin1Char('F')) {
        bool ok = false;
        const int n = base.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12 && base.mid(1) == QString::number(n)) {
            chord.key = Qt::Key(Qt::Key_F1 + n - 1);
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    // Qt reports Shift+Tab as Backtab, as a real keyboard does.
    if (chord.key == Qt::Key_Tab && (chord.modifiers & Qt::ShiftModifier))
        chord.key = Qt::Key_Backtab;
    if (chord.modifiers & (Qt::ControlModifier | Qt::AltModifier))
        chord.text.clear();
    return chord;
}

bool textMatches(const QString& expected, const QString& actual)
{
    if (expected.endsWith(QLatin1Char('*')))
        return actual.startsWith(expected.chopped(1));
    return expected == actual;
}

ScriptFile parseScriptText(const QString& path, const QString& text)
{
    ScriptFile file;
    file.path = path;
    const QStringList lines = text.split(QLatin1Char('\n'));
    Scenario* scenario = nullptr;
    // A syntax error in the prelude fails every scenario of the file.
    int preludeErrorLine = 0;
    QString preludeError;
    bool preludePlays = false; // the prelude has a line that is not setup or data
    bool played = false;       // the current scenario (with its prelude) has played a line

    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        try {
            const QStringList tokens = tokenize(trimmed, lineNo);
            if (tokens[0] == QLatin1String("scenario")) {
                if (tokens.size() != 2)
                    syntax(lineNo, QStringLiteral("'scenario' takes one title"));
                file.scenarios.append(Scenario{tokens[1], lineNo, {}, 0, {}});
                scenario = &file.scenarios.last();
                played = preludePlays;
                if (preludeErrorLine) {
                    scenario->errorLine = preludeErrorLine;
                    scenario->error = preludeError;
                }
                continue;
            }
            if (scenario && scenario->errorLine)
                continue; // the first error of a scenario is the one reported
            Command c = makeCommand(tokens, lineNo);
            if (c.name == QLatin1String("sql")) {
                QStringList body;
                int j = i + 1;
                for (; j < lines.size() && lines[j].trimmed() != QLatin1String("end"); ++j)
                    body << lines[j];
                if (j >= lines.size())
                    syntax(lineNo, QStringLiteral("'sql' block without its 'end' line"));
                c.block = body.join(QLatin1Char('\n'));
                i = j;
            }
            if (c.phase != Phase::Play && played)
                syntax(lineNo,
                       QStringLiteral("'%1' must come before the actions and checks").arg(c.name));
            if (c.phase == Phase::Play) {
                played = true;
                if (!scenario)
                    preludePlays = true;
            }
            (scenario ? scenario->commands : file.prelude).append(c);
        } catch (const SyntaxError& e) {
            if (scenario) {
                scenario->errorLine = e.line;
                scenario->error = e.text;
            } else if (!preludeErrorLine) {
                preludeErrorLine = e.line;
                preludeError = e.text;
            }
        }
    }
    if (file.scenarios.isEmpty()) {
        file.errorLine = preludeErrorLine ? preludeErrorLine : 1;
        file.error = preludeErrorLine ? preludeError : QStringLiteral("the file holds no scenario");
    }
    return file;
}

ScriptFile parseScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ScriptFile file;
        file.path = path;
        file.errorLine = 1;
        file.error = QStringLiteral("cannot read the file: %1").arg(f.errorString());
        return file;
    }
    return parseScriptText(path, QString::fromUtf8(f.readAll()));
}

} // namespace adv::scenario
