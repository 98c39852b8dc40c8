// The scenario language in one table: each command form with the check of its arguments,
// run when the file is read, and the player's handler, run when the line plays.

#include "player.h"
#include "script.h"

#include <fixtures.h>

#include <QDate>
#include <QRegularExpression>

namespace adv::scenario {

namespace {

// Never returns, so callers go on without an else: makeCommand uses the form it found right after
// the test that calls this for a null one.
[[noreturn]] void syntax(int line, const QString& text)
{
    throw SyntaxError(line, text);
}

// The words are copied into the returned check, which is kept in the command table long after this
// call. An absent argument passes, because the number of arguments is makeCommand's concern.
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
    // Text that is no number, or one too large for an int, leaves ok false. "-3" converts but is
    // refused, and "0" passes only where zero is allowed.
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
    // Both tests are needed: the pattern fixes the digits and dashes, and the conversion refuses
    // days that do not exist, such as 2023-02-30.
    return form.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

// Takes text and line like the checks of the user keys, so it can stand in that table directly as
// well as serve dateAt.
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
    // For "branch" the options start at index 2, so in "branch 1 Centro proc=2024-01-05" the third
    // argument is split into the key "proc" and the value "2024-01-05", which goes to the date
    // check.
    return [first, keys, value](const QStringList& args, int line) {
        for (int i = first; i < args.size(); ++i) {
            // Only the first '=' separates, so a value may contain further ones.
            const int eq = args[i].indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? args[i] : args[i].left(eq);
            // A bare key without '=' is refused like an unknown one. For the keys nf, run and
            // nfstate the message lists "nf=, run=, nfstate=".
            if (eq < 0 || !keys.contains(key))
                syntax(line,
                       QStringLiteral("'%1' is not one of %2")
                           .arg(args[i], keys.join(QStringLiteral("=, ")) + QLatin1Char('=')));
            // Without a value check only the keys are tested, as for the operator command's
            // options.
            if (value)
                value(key, args[i].mid(eq + 1), line);
        }
    };
}

Check all(std::initializer_list<Check> checks)
{
    // The array behind an initializer_list does not outlive the call, so the checks are copied
    // into a vector that the returned lambda can own.
    std::vector<Check> list(checks);
    return [list](const QStringList& args, int line) {
        // The checks run in the order given, and the first that throws decides the message.
        for (const Check& c : list)
            c(args, line);
    };
}

// A value that must be one of two words.
std::function<void(const QString&, int)> either(const char* key, const char* a, const char* b)
{
    // Only the pointers are captured, not the characters, so the arguments must be string literals
    // or other text that lasts as long as the table.
    return [key, a, b](const QString& value, int line) {
        if (value != QLatin1String(a) && value != QLatin1String(b))
            syntax(line, QStringLiteral("%1 takes %2 or %3, not '%4'")
                             .arg(QLatin1String(key), QLatin1String(a), QLatin1String(b), value));
    };
}

// Taken from the same table that holds the handlers, so a key added there is accepted by the user
// command without a second list to maintain.
QStringList userKeyNames()
{
    QStringList names;
    for (const UserKey& k : userKeys())
        names << QString::fromLatin1(k.name);
    return names;
}

void userValue(const QString& key, const QString& value, int line)
{
    // A key whose check is empty, such as "operator", takes any value. An unknown key does not get
    // this far, because options refuses it first.
    for (const UserKey& k : userKeys())
        if (key == QLatin1String(k.name) && k.check)
            k.check(value, line);
}

void windowValue(const QString& key, const QString& value, int line)
{
    // The flag is a single character or "null", and the days are a signed decimal number or
    // "null": "S:-2.5" and "null:null" pass, while "S:" and "SN:3" do not.
    static const QRegularExpression form(QStringLiteral("^(null|.):(null|-?\\d+(\\.\\d+)?)$"));
    // The same form serves both keys, but options passes the key to every value check, so the
    // parameter has to be there.
    Q_UNUSED(key);
    if (!form.match(value).hasMatch())
        syntax(line, QStringLiteral("'%1' is not FLAG:DAYS").arg(value));
}

void saleValue(const QString& key, const QString& value, int line)
{
    static const QStringList states = fixtures::invoiceStates();
    // Only nfstate has a fixed set of values. The texts given for nf and run are not checked here.
    if (key == QLatin1String("nfstate") && !states.contains(value))
        syntax(line, QStringLiteral("'%1' is not one of %2").arg(value, states.join('/')));
}

} // namespace

// The player's context is private: this table is its friend, like the one below.
const QList<UserKey>& userKeys()
{
    // Each entry holds the name, the check made while the file is read and the setter that stores
    // the value in the player. The setters convert without testing, so a value must have passed
    // its check first.
    static const QList<UserKey> keys = {
        {"operator", {}, [](Player& p, const QString& v) { p.m_operator = v; }},
        {"branch", {}, [](Player& p, const QString& v) { p.m_branch = v; }},
        {"per-branch", either("per-branch", "yes", "no"),
         [](Player& p, const QString& v) { p.m_perBranch = v == QLatin1String("yes"); }},
        {"date", requireDate,
         [](Player& p, const QString& v) { p.m_date = QDate::fromString(v, Qt::ISODate); }},
        {"call-timeout",
         [](const QString& v, int line) {
             // Zero is refused too, and so is a number beyond the range of int, so the setter's
             // toInt gets a text it can convert.
             if (!isCount(v, false))
                 syntax(line, QStringLiteral("call-timeout takes a positive number of seconds, "
                                             "not '%1'")
                                  .arg(v));
         },
         [](Player& p, const QString& v) { p.m_callTimeout = v.toInt(); }},
        {"signin", either("signin", "auto", "dialog"),
         [](Player& p, const QString& v) { p.m_signInDialog = v == QLatin1String("dialog"); }},
        {"language", either("language", "pt", "en"),
         [](Player& p, const QString& v) { p.m_language = v; }},
    };
    return keys;
}

// Player's handlers are private: this table is its friend.
const QList<CommandForm>& commandForms()
{
    static const QStringList yesNo = {"yes", "no"};
    // A row gives the name, the least and greatest number of arguments, the phase, the check and
    // the handler. A greatest number of -1 means no upper limit, and {} means no check. Commands
    // keep pointers to these rows, so the list must stay constant once built.
    static const QList<CommandForm> list = {
        // setup
        {"sql", 0, 0, Phase::Setup, {}, &Player::setupSql},
        {"sql-file", 1, 1, Phase::Setup, {}, &Player::setupSqlFile},
        {"demo", 0, 0, Phase::Setup, {}, &Player::setupDemo},
        {"user", 1, -1, Phase::Context, options(0, userKeyNames(), userValue), &Player::readUser},
        {"reports", 1, 1, Phase::Context, {}, &Player::readReports},
        {"token", 1, 1, Phase::Context, {}, &Player::readToken},
        {"server process", 0, 0, Phase::Context, {}, &Player::readServerProcess},
        // data
        {"branch", 2, 3, Phase::Data,
         options(2, {"proc"},
                 [](const QString&, const QString& v, int line) { requireDate(v, line); }),
         &Player::dataBranch},
        {"datewindow", 3, 3, Phase::Data, options(1, {"after", "before"}, windowValue),
         &Player::dataDateWindow},
        {"client", 5, 6, Phase::Data, {}, &Player::dataClient},
        {"service", 3, 3, Phase::Data, {}, &Player::dataService},
        {"allow", 3, -1, Phase::Data, {}, &Player::dataAllow},
        {"sale", 5, 8, Phase::Data,
         all({dateAt(3), options(5, {"nf", "run", "nfstate"}, saleValue)}), &Player::dataSale},
        {"operator", 3, 4, Phase::Data, options(2, {"branches", "password"}),
         &Player::dataOperator},
        // actions
        {"open", 0, 0, Phase::Play, {}, &Player::doOpen},
        {"close", 1, 1, Phase::Play, {}, &Player::doClose},
        {"window", 2, 2, Phase::Play, oneOf(1, {"normal", "minimized", "maximized"}),
         &Player::doWindow},
        {"focus", 1, 1, Phase::Play, {}, &Player::doFocus},
        {"type", 1, 1, Phase::Play, {}, &Player::doType},
        {"key", 1, 1, Phase::Play,
         [](const QStringList& args, int line) {
             // Reading args[0] untested relies on the row's minimum of one argument, which
             // makeCommand enforces before it runs the check.
             if (!parseKeyName(args[0]))
                 syntax(line, QStringLiteral("unknown key '%1'").arg(args[0]));
         },
         &Player::doKey},
        {"click", 1, 1, Phase::Play, {}, &Player::doClick},
        {"check", 1, 1, Phase::Play, {}, &Player::doCheck},
        {"cell", 3, 3, Phase::Play, count(1, false), &Player::doCell},
        {"title", 2, 2, Phase::Play, {}, &Player::doTitle},
        {"ellipsis", 1, 1, Phase::Play, {}, &Player::doEllipsis},
        {"date", 2, 2, Phase::Play, {}, &Player::doDate},
        {"clipboard", 1, 1, Phase::Play, {}, &Player::doClipboard},
        // answers
        {"answer", 1, 2, Phase::Play,
         [](const QStringList& args, int line) {
             // answer yes/no/ok/cancel, answer text TEXT for a question that asks for a
             // text, or answer file NAME for one that asks where to save.
             if (args[0] == QLatin1String("text") || args[0] == QLatin1String("file")
                     ? args.size() != 2
                     : args.size() != 1 ||
                           !QStringList{"yes", "no", "ok", "cancel"}.contains(args[0]))
                 syntax(line,
                        QStringLiteral("answer takes yes, no, ok, cancel, text TEXT or file NAME"));
         },
         &Player::doAnswer},
        {"pick", 1, 1, Phase::Play,
         [](const QStringList& args, int line) {
             // Row numbers start at 1, so "pick 0" is refused, and choosing nothing is written
             // "none".
             if (args[0] != QLatin1String("none") && !isCount(args[0], false))
                 syntax(line,
                        QStringLiteral("pick takes a row number or none, not '%1'").arg(args[0]));
         },
         &Player::doPick},
        {"pick-keys", 1, -1, Phase::Play,
         [](const QStringList& args, int line) {
             // "none" is accepted only on its own. The key names themselves are not checked at
             // this point.
             if (args.size() > 1 && args.contains(QStringLiteral("none")))
                 syntax(line, QStringLiteral("pick-keys none takes no keys"));
         },
         &Player::doPickKeys},
        // faults
        {"fail", 2, 2, Phase::Play, {}, &Player::doFail},
        {"server stop", 0, 0, Phase::Play, {}, &Player::serverStop},
        {"server start", 0, 0, Phase::Play, {}, &Player::serverStart},
        {"server hang", 0, 1, Phase::Play, {}, &Player::serverHang},
        {"server resume", 0, 0, Phase::Play, {}, &Player::serverResume},
        // checks
        {"expect message", 1, 1, Phase::Play, {}, &Player::expectMessage},
        {"expect clipboard", 1, 1, Phase::Play, {}, &Player::expectClipboard},
        {"expect no-message", 0, 0, Phase::Play, {}, &Player::expectNoMessage},
        {"expect text", 2, 2, Phase::Play, {}, &Player::expectText},
        {"expect enabled", 2, 2, Phase::Play, oneOf(1, yesNo), &Player::expectEnabled},
        {"expect checked", 2, 2, Phase::Play, oneOf(1, yesNo), &Player::expectChecked},
        {"expect visible", 2, 2, Phase::Play, oneOf(1, yesNo), &Player::expectVisible},
        {"expect focus", 1, 1, Phase::Play, {}, &Player::expectFocus},
        {"expect rows", 2, 2, Phase::Play, count(1, true), &Player::expectRows},
        {"expect cell", 4, 4, Phase::Play, count(1, false), &Player::expectCell},
        {"expect current", 2, 2, Phase::Play, count(1, true), &Player::expectCurrent},
        {"expect column", 2, 2, Phase::Play, {}, &Player::expectColumn},
        {"expect state", 2, 2, Phase::Play, oneOf(1, {"inactive", "browse", "edit", "insert"}),
         &Player::expectState},
        {"expect value", 3, 3, Phase::Play, {}, &Player::expectValue},
        {"expect button", 3, 3, Phase::Play, oneOf(2, {"ellipsis", "none"}), &Player::expectButton},
        {"expect window", 2, 2, Phase::Play,
         oneOf(1, {"normal", "minimized", "maximized", "hidden", "absent"}), &Player::expectWindow},
        {"expect instances", 2, 2, Phase::Play, count(1, true), &Player::expectInstances},
        {"expect hint", 2, 2, Phase::Play, {}, &Player::expectHint},
        {"expect caption", 2, 2, Phase::Play, {}, &Player::expectCaption},
        {"expect calls", 2, 2, Phase::Play, count(1, true), &Player::expectCalls},
        {"expect sale", 5, 6, Phase::Play, all({dateAt(3), options(5, {"nf"})}),
         &Player::expectSale},
        {"expect no-sale", 4, 4, Phase::Play, dateAt(3), &Player::expectNoSale},
        {"expect sales", 2, 2, Phase::Play, count(1, true), &Player::expectSales},
        {"expect invoice", 3, 3, Phase::Play, {}, &Player::expectInvoice},
        {"expect sql", 2, 2, Phase::Play, {}, &Player::expectSql},
        {"expect param", 2, 2, Phase::Play, {}, &Player::expectParam},
        {"expect cursor", 1, 1, Phase::Play, oneOf(0, {"default", "hourglass"}),
         &Player::expectCursor},
        {"expect no-database", 0, 0, Phase::Play, {}, &Player::expectNoDatabase},
        {"expect pdf", 2, 2, Phase::Play, {}, &Player::expectPdf},
    };
    return list;
}

namespace {

const CommandForm* findForm(const QString& name)
{
    // The match is exact and case-sensitive. The returned pointer leads into the static table, so
    // it stays valid for the rest of the program, and null means no such command.
    for (const CommandForm& s : commandForms())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

} // namespace

// Turns the words of one line into a command tied to its table row, or throws a SyntaxError with
// the line number. There must be at least one token, as the first is read without a test.
Command makeCommand(const QStringList& tokens, int line)
{
    Command c;
    c.line = line;
    int words = 1;
    QString name = tokens[0];
    // These two take their second word into the name: "expect text Nome abc" becomes the name
    // "expect text" with the arguments "Nome" and "abc". Forms such as "sql-file" are a single
    // token and need no joining.
    if ((name == QLatin1String("expect") || name == QLatin1String("server"))) {
        // Tested before the second token is read, so a lone "expect" gives a syntax error instead
        // of an access past the end of the list.
        if (tokens.size() < 2)
            syntax(line, QStringLiteral("'%1' needs a kind").arg(name));
        name += QLatin1Char(' ') + tokens[1];
        words = 2;
    }
    const CommandForm* form = findForm(name);
    if (!form)
        syntax(line, QStringLiteral("unknown command '%1'").arg(name));
    c.name = name;
    // Skips one or two words, depending on the name, so argument indexes in the table count from
    // the first word after the full name.
    c.args = tokens.mid(words);
    c.phase = form->phase;
    c.form = form;
    const int n = int(c.args.size());
    // The count is settled before the form's own check runs, because several checks read args[0]
    // directly. A negative maximum switches the upper test off.
    if (n < form->minArgs || (form->maxArgs >= 0 && n > form->maxArgs)) {
        // The wording follows the row: "cell" with 3 and 3 gives "3", "user" with 1 and -1 gives
        // "at least 1", and "branch" with 2 and 3 gives "2 to 3".
        const QString wanted =
            form->minArgs == form->maxArgs ? QString::number(form->minArgs)
            : form->maxArgs < 0            ? QStringLiteral("at least %1").arg(form->minArgs)
                                : QStringLiteral("%1 to %2").arg(form->minArgs).arg(form->maxArgs);
        syntax(line,
               QStringLiteral("'%1' takes %2 argument(s), found %3").arg(name, wanted).arg(n));
    }
    // Rows written with {} hold an empty function, and calling one would throw
    // std::bad_function_call.
    if (form->check)
        form->check(c.args, line);
    return c;
}

} // namespace adv::scenario
