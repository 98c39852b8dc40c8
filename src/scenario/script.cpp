/*
 * Turns scenario text into a ScriptFile of commands, and holds the key-name parser and text
 * matcher that go with the language. Text goes line by line through tokenize() and makeCommand(),
 * then into the prelude or the scenario opened last. SyntaxError is how those steps give up on a
 * line; parseScriptText() catches and stores it, so one bad scenario leaves the others of the file
 * playable. The order of phases is checked over the prelude and the scenario together.
 */
#include "script.h"

#include <QFile>

namespace adv::scenario {

namespace {

// Must not return: callers go on as if the tested condition held, as where tokens[1] is read right
// after the check of the token count.
[[noreturn]] void syntax(int line, const QString& text)
{
    throw SyntaxError(line, text);
}

} // namespace

// Walks the line once, with inToken telling an empty token from no token: `a "" b` gives three
// tokens, the middle one empty, while a run of blanks adds none. An unclosed quote throws with
// lineNumber.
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
        // Takes the quoted part up to its closing quote, blanks included; the outer ++i then steps
        // past that quote. The token stays open, so `a"b c"d` becomes the one token `ab cd`.
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            const QChar q = line[i];
            if (q == QLatin1Char('"')) {
                closed = true;
                break;
            }
            // A backslash before another character is kept as it stands: "C:\dir" stays C:\dir,
            // while "a\"b" gives a"b.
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
    // The last token has no blank after it to push it out.
    if (inToken)
        out << current;
    return out;
}

// The part after the last '+' is the key, everything before it modifiers, and case counts. An
// unknown modifier or key gives nullopt, so "ctrl+A", "Ctrl+a" and an empty name are all refused.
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
    // A letter or a digit types itself (a letter in upper case with Shift); with Ctrl or
    // Alt it is a shortcut and types nothing.
    if (!found && base.size() == 1 &&
        ((base[0] >= QLatin1Char('A') && base[0] <= QLatin1Char('Z')) ||
         (base[0] >= QLatin1Char('0') && base[0] <= QLatin1Char('9')))) {
        chord.key = Qt::Key(base[0].unicode()); // Qt's key codes of both are their ASCII
        chord.text =
            base[0].isLetter() && !(chord.modifiers & Qt::ShiftModifier) ? base.toLower() : base;
        found = true;
    }
    if (!found && base == QLatin1String("Space")) {
        chord.key = Qt::Key_Space;
        chord.text = QStringLiteral(" ");
        found = true;
    }
    if (!found && base.size() >= 2 && base[0] == QLatin1Char('F')) {
        bool ok = false;
        const int n = base.mid(1).toInt(&ok);
        // Comparing with the number written back refuses spellings such as F05, which toInt()
        // alone reads as 5. F8 gives Key_F1 + 7.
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
    // Runs last, over whatever text was set above: Ctrl+Enter keeps its key but loses its "\r".
    if (chord.modifiers & (Qt::ControlModifier | Qt::AltModifier))
        chord.text.clear();
    return chord;
}

// Only a '*' at the very end is special; one elsewhere is compared as it stands. "Saved*" accepts
// "Saved" and "Saved 3 rows", a lone "*" accepts everything, and without the star the whole text
// must be equal, case included.
bool textMatches(const QString& expected, const QString& actual)
{
    if (expected.endsWith(QLatin1Char('*')))
        return actual.startsWith(expected.chopped(1));
    return expected == actual;
}

// One pass over the lines, with `scenario` pointing at the one being filled and null while still
// in the prelude. Prelude commands stay apart in file.prelude and are not copied into the
// scenarios.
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
        // Comments are dropped before tokenizing and only by their first character, so a '#' later
        // in a line is ordinary text.
        const QString trimmed = raw.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        try {
            // The trimmed line holds at least one non-blank, so tokens[0] exists; even `""` gives
            // one empty token.
            const QStringList tokens = tokenize(trimmed, lineNo);
            if (tokens[0] == QLatin1String("scenario")) {
                if (tokens.size() != 2)
                    syntax(lineNo, QStringLiteral("'scenario' takes one title"));
                file.scenarios.append(Scenario{tokens[1], lineNo, {}, 0, {}});
                // Taken anew after each append, which may move the elements and leave an older
                // pointer dangling.
                scenario = &file.scenarios.last();
                // A play line in the prelude counts against each scenario: a setup or data line in
                // one of them is then refused.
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
            // The block's lines are taken raw up to one that trims to `end`, so blank lines and
            // '#' lines inside it reach the SQL text. i moves to the `end` line and the loop's ++i
            // goes past it: `sql` at index 4 with two body lines has its `end` at 7, and parsing
            // resumes at 8.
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
            // Context, setup and data lines may mix freely here; it is the first play line that
            // bars them.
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
                // With no scenario open yet, the error is held back until the `scenario` lines
                // copy it into the scenarios they open.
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
