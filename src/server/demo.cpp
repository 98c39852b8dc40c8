// Demo data: a small but lifelike company to try the screens on.
#include "appserver.h"
#include "database.h"
#include "identity.h"
#include "packet.h"

#include <QDate>
#include <QSqlQuery>

#include <array>

namespace adv {

namespace {

using Internal::addOperator;
using Internal::Connection;
using Internal::hashPassword;

// Deterministic, so every demo database is the same apart from the dates.
struct Lcg
{
    // Fixed starting state. Each draw moves it on, so adding, dropping or reordering one call to
    // next() changes the data generated after it.
    quint32 s = 20261218;
    int next(int n)
    {
        // The unsigned 32-bit product wraps round by definition, which serves as the generator's
        // modulus. The low 8 bits are dropped because they repeat soonest in such a generator. The
        // result lies in 0 to n - 1, and n must be above zero.
        s = s * 1664525u + 1013904223u;
        return int((s >> 8) % quint32(n));
    }
};

// Builds an 11-digit personal number whose last two digits are valid check digits, returned
// without punctuation.
QString cpf(Lcg& r)
{
    std::array<int, 11> d{};
    for (int i = 0; i < 9; ++i)
        d[i] = r.next(10);
    // The second check digit also covers the first, so the two must be computed in this order.
    // Weights fall from k + 1 to 2, and a remainder of 10 becomes 0. For 123456789 the first sum
    // is 210, and 2100 % 11 = 10 gives 0; the second is 255, and 2550 % 11 = 9, so the number ends
    // in 09.
    for (int k = 9; k <= 10; ++k) {
        int sum = 0;
        for (int i = 0; i < k; ++i)
            sum += d[i] * (k + 1 - i);
        const int v = (sum * 10) % 11;
        d[k] = v == 10 ? 0 : v;
    }
    QString s;
    for (int x : d)
        s += QChar(u'0' + x);
    return s;
}

// Builds a 14-digit company number: eight random digits, the fixed block 0001 and two check
// digits, again without punctuation.
QString cnpj(Lcg& r)
{
    std::array<int, 14> d{};
    for (int i = 0; i < 8; ++i)
        d[i] = r.next(10);
    d[8] = 0, d[9] = 0, d[10] = 0, d[11] = 1; // head office
    // One weight for each digit already known: twelve for the first check digit, thirteen for the
    // second, which includes the first.
    static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += d[i] * w1[i];
    // Remainders 0 and 1 give 0, others 11 minus the remainder. For 112223330001 the sum is 102,
    // remainder 3, digit 8; the second sum is then 120, remainder 10, digit 1, so the number ends
    // in 81.
    d[12] = sum % 11 < 2 ? 0 : 11 - sum % 11;
    sum = 0;
    for (int i = 0; i < 13; ++i)
        sum += d[i] * w2[i];
    d[13] = sum % 11 < 2 ? 0 : 11 - sum % 11;
    QString s;
    for (int x : d)
        s += QChar(u'0' + x);
    return s;
}

// Uses the same conversion as the time stamps below, so that dates and times are stored in one
// form.
QString day(const QDate& d)
{
    return Internal::storageDateTime(naiveToMsecs(naiveDateTime(d)));
}

} // namespace

QByteArray demoPassword(const QString& operatorCode)
{
    // Demo data only: a real database gets its passwords from "operator passwd".
    const QString code = Internal::operatorCode(operatorCode);
    // The code was normalised first, so the comparison needs only one spelling. An empty result
    // means that the operator has no demo password.
    if (code != QLatin1String("MARIA") && code != QLatin1String("ADMIN"))
        return {};
    return code.toLower().toUtf8();
}

// Fills in missing demo passwords only. An operator that does not exist is skipped, and one that
// already has a password keeps it, so repeated calls change nothing more.
void ensureDemoPasswords(const QString& db)
{
    Connection c(Internal::parseDbTarget(db));
    for (const QString& code : {QStringLiteral("ADMIN"), QStringLiteral("MARIA")}) {
        const auto op = Internal::findOperator(c, code);
        if (op && !op->hasPassword)
            Internal::setPasswordHash(c, code, hashPassword(demoPassword(code)));
    }
}

// Returns true when the data was written and false when the database already held a branch. The
// tables are set up in either case, because the check itself reads one of them.
bool seedDemo(const QString& db)
{
    initDatabase(db);
    Connection c(Internal::parseDbTarget(db));
    Internal::Transaction tx(c, true);
    {
        // One existing branch is enough to stop. Returning here skips the commit, and nothing has
        // been inserted yet.
        QSqlQuery q = c.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL"));
        if (q.next() && q.value(0).toInt() > 0)
            return false;
    }
    const QDate today = QDate::currentDate();
    struct Branch
    {
        const char* code;
        const char* name;
        const char* company;
    };
    // The order matters: clients are dealt out by index modulo 3, and the code 0003 is tested for
    // by name further down.
    const Branch branches[] = {{"0001", "Matriz São Paulo", "01"},
                               {"0002", "Filial Campinas", "01"},
                               {"0003", "Filial Belo Horizonte", "02"}};
    for (const Branch& b : branches)
        c.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, CDEMPRESA, "
                              "CDINSCMUNI, CDINSCESTA, DTPROCESSA) VALUES (?, ?, 'N', ?, ?, ?, ?)"),
               {QString::fromLatin1(b.code), QString::fromUtf8(b.name),
                QString::fromLatin1(b.company), QStringLiteral("3.456.789-0"),
                QStringLiteral("110.042.490.114"), today.toString(Qt::ISODate)});

    // Varied windows: branch 1 its own, branch 2 closed after, branch 3 the general rule.
    c.exec(QStringLiteral("INSERT INTO PARAMVDAGERAL (IDPARAM, APOS_GERAL, DIAS_APOS_GERAL, "
                          "ANTES_GERAL, DIAS_ANTES_GERAL) VALUES (1, 'S', 30, 'S', 5)"));
    // No columns are named here, so the values must follow the table's own column order. Branch
    // 0003 gets no row on purpose.
    c.exec(QStringLiteral("INSERT INTO PARAMVDAFILI VALUES ('0001', 'S', 45, 'S', 10)"));
    c.exec(QStringLiteral("INSERT INTO PARAMVDAFILI VALUES ('0002', 'N', 0, 'S', 3)"));

    const char* services[] = {
        "Almoço executivo", "Jantar",       "Café da manhã",     "Lanche da tarde", "Ceia",
        "Marmitex",         "Coffee break", "Refeição dietética"};
    for (const Branch& b : branches)
        for (int i = 0; i < 8; ++i) {
            // The third branch offers only the first six services. The limit used for the rights
            // below must agree with this.
            if (QLatin1String(b.code) == QLatin1String("0003") && i >= 6)
                break;
            // Service codes are multiples of ten padded to five digits: i = 2 gives 00030.
            c.exec(QStringLiteral("INSERT INTO SERVFILI (CDFILIAL, CDSERVFILI, NMSERVICO) "
                                  "VALUES (?, ?, ?)"),
                   {QString::fromLatin1(b.code),
                    QStringLiteral("%1").arg((i + 1) * 10, 5, 10, QChar(u'0')),
                    QString::fromUtf8(services[i])});
        }

    const char* companies[] = {
        "Metalúrgica Paulista", "Construtora Horizonte", "Têxtil Ipiranga",
        "Hospital Santa Clara", "Colégio Bandeirantes",  "Logística Anhanguera",
        "Gráfica Moderna",      "Laticínios Serra Azul", "Auto Peças Rodovia",
        "Cerâmica Vale Verde",  "Frigorífico Pantanal",  "Química Atlântica",
        "Transportes Tietê",    "Indústria Mantiqueira", "Call Center Aurora",
        "Usina São Francisco",  "Mineração Ouro Preto",  "Calçados Franca",
        "Papel e Celulose Sul", "Eletrônica Vanguarda",  "Shopping Jardins",
        "Hotel Bela Vista",     "Moinho Santista",       "Vidraçaria Cristal",
        "Agro Cerrado"};
    const char* people[] = {"Ana Paula Ferreira", "Bruno Carvalho Lima", "Carla Souza Mendes",
                            "Diego Alves Rocha",  "Eduarda Nunes Pires", "Fábio Teixeira Gomes",
                            "Gabriela Martins",   "Henrique Barbosa",    "Isabela Cardoso",
                            "João Pedro Ribeiro", "Karina Duarte",       "Luís Fernando Costa",
                            "Mariana Azevedo",    "Nelson Freitas",      "Olívia Moreira"};
    Lcg r;
    struct Client
    {
        QString branch, code;
    };
    QList<Client> clients;
    // Runs on through both loops, so client codes stay unique and the branches keep rotating. The
    // 25 companies take 0 to 24 (codes 001000 to 001024), the people 25 to 39.
    int n = 0;
    for (const char* name : companies) {
        const QString branch = QString::fromLatin1(branches[n % 3].code);
        const QString code = QStringLiteral("%1").arg(1000 + n, 6, 10, QChar(u'0'));
        const QString full = QString::fromUtf8(name);
        c.exec(QStringLiteral("INSERT INTO CLIENTE VALUES (?, ?, 'J', ?, ?, ?)"),
               {branch, code, cnpj(r), full + QStringLiteral(" Ltda."), full});
        clients << Client{branch, code};
        ++n;
    }
    for (const char* name : people) {
        const QString branch = QString::fromLatin1(branches[n % 3].code);
        const QString code = QStringLiteral("%1").arg(1000 + n, 6, 10, QChar(u'0'));
        // One person without a registered number, as happens in real data.
        const QVariant number = n == 30 ? QVariant() : QVariant(cpf(r));
        // The last value is null because a person has no trade name; the companies above store
        // theirs there.
        c.exec(QStringLiteral("INSERT INTO CLIENTE VALUES (?, ?, 'F', ?, ?, ?)"),
               {branch, code, number, QString::fromUtf8(name), QVariant()});
        clients << Client{branch, code};
        ++n;
    }

    // Rights: each client may buy three to five of its branch's services.
    QList<std::pair<Client, QString>> rights;
    // Picks a run of neighbouring services from a random start, wrapping at the end of the
    // branch's list. With limit 6, first 4 and count 4 the codes are 00050, 00060, 00010 and
    // 00020. The count is at most 5 and the limit at least 6, so no service comes up twice for a
    // client.
    for (const Client& cl : clients) {
        const int limit = cl.branch == QLatin1String("0003") ? 6 : 8;
        const int count = 3 + r.next(3);
        const int first = r.next(limit);
        for (int k = 0; k < count; ++k) {
            const QString s =
                QStringLiteral("%1").arg(((first + k) % limit + 1) * 10, 5, 10, QChar(u'0'));
            c.exec(QStringLiteral("INSERT INTO CLIESERV VALUES (?, ?, ?)"),
                   {cl.branch, cl.code, s});
            rights << std::pair{cl, s};
        }
    }

    // A month of sales around today; older ones partly invoiced in various states.
    const char* states[][2] = {{"P", "G"}, {"P", "T"}, {"P", "A"}, {"E", "G"},
                               {"A", "G"}, {"C", "G"}, {"B", "G"}, {"P", "D"}};
    // Last invoice and billing run number used, by branch. A missing key starts at 0, so the first
    // number handed out is 1.
    std::map<QString, int> nf, run;
    const QString now = Internal::storageDateTime(naiveToMsecs(QDateTime::currentDateTime()));
    for (const auto& [cl, service] : rights) {
        // Covers 31 days, and each day has a one in four chance of a sale. Quantities run from 10
        // to 300 in steps of ten.
        for (int offset = -20; offset <= 10; ++offset) {
            if (r.next(4) != 0)
                continue;
            const QDate d = today.addDays(offset);
            const double qty = 10 * (1 + r.next(30));
            QVariant nfv, runv;
            // Only sales at least four days old can be invoiced, one in three of them. The rest
            // keep both numbers null. Each invoice gets a billing run of its own.
            if (offset < -3 && r.next(3) == 0) {
                const QString b = cl.branch;
                runv = QString::number(++run[b]);
                nfv = QString::number(++nf[b]);
                const auto& st = states[r.next(8)];
                c.exec(QStringLiteral("INSERT INTO APURACAOFAT VALUES (?, ?, ?)"), {b, runv, now});
                c.exec(
                    QStringLiteral("INSERT INTO NOTAFISCAL VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {b, nfv, runv, cl.code, service, day(d), qty, QString::fromLatin1(st[0]),
                     QString::fromLatin1(st[1]), now});
            }
            c.exec(QStringLiteral("INSERT INTO VENDAANTEC VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {cl.branch, cl.code, service, day(d), qty, nfv, runv});
        }
    }
    // Stores the last numbers used, so that the counters agree with the invoices above. A branch
    // without invoices gets zeros.
    for (const Branch& b : branches) {
        const QString code = QString::fromLatin1(b.code);
        c.exec(QStringLiteral("INSERT INTO CONTADORNF VALUES (?, ?, ?)"),
               {code, nf[code], run[code]});
    }

    // The company data stands from here on; the operators are added outside this transaction.
    tx.commit();
    // The demo operators and their passwords are named in the README.
    addOperator(c, QStringLiteral("ADMIN"), QStringLiteral("Administrador"),
                {QStringLiteral("all")}, hashPassword(demoPassword(QStringLiteral("ADMIN"))));
    // Limited to two of the three branches, unlike the administrator, so that restricted access
    // can be tried too.
    addOperator(c, QStringLiteral("MARIA"), QStringLiteral("Maria Vendas"),
                {QStringLiteral("0001"), QStringLiteral("0002")},
                hashPassword(demoPassword(QStringLiteral("MARIA"))));
    return true;
}

} // namespace adv
