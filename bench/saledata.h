/*
 * Generates sale rows, encodes them to JSON, declares the matching dataset fields and moves a
 * dataset's filter from one client to another. makeJson and declareFields spell out the same ten
 * names, types and sizes separately, so a change to one belongs in the other too. The generated
 * rows and a caller's filter meet through clientCode, which has to format an index the same way
 * for both.
 */
#pragma once
// The period the benchmarks load: sale rows with the ten fields of the sale-row dataset,
// spread over 2,000 clients, as JSON text; and the client-filter switch of the control
// screen.

#include "clientdataset.h"
#include "codec.h"
#include "paired.h"

#include <QDate>

#include <random>

namespace bench {

using namespace adv;

inline const int rowCount = sized(200000, 2000);
inline const int clientCount = sized(2000, 100);

// Zero-padded to 14 digits, so 7 gives "00000000000007", well within the 21 characters of
// CDCLIENTE.
inline QString clientCode(int i)
{
    return QStringLiteral("%1").arg(i, 14, 10, QLatin1Char('0'));
}

inline QByteArray makeJson(int rows)
{
    Packet p({{"CDFILIAL", FieldType::String, 4},
              {"CDCLIENTE", FieldType::String, 21},
              {"NMRAZSOCCLIE", FieldType::String, 50},
              {"CDSERVFILI", FieldType::String, 5},
              {"NMSERVICO", FieldType::String, 40},
              {"DTVENDA", FieldType::DateTime, 0},
              {"QTREFEICAO", FieldType::Float, 0},
              {"NRNOTAFISCAL", FieldType::String, 20},
              {"IDTPIJURCLIE", FieldType::String, 1},
              {"NRAPURACFAT", FieldType::String, 10}});
    // The fixed seed gives the same rows on each run. Adding, removing or reordering a draw below
    // changes all the data after it.
    std::mt19937 rng(42);
    p.reserve(rows);
    const QDate start(2026, 1, 1);
    for (int r = 0; r < rows; ++r) {
        const int c = int(rng() % clientCount);
        const int s = int(rng() % 40);
        const bool invoiced = rng() % 4 == 0;
        // About one row in four is invoiced; the others carry null in both NRNOTAFISCAL and
        // NRAPURACFAT, never in just one of them.
        p.appendRow({"0001", clientCode(c), QStringLiteral("Cliente %1 Refeições Ltda").arg(c),
                     QStringLiteral("%1").arg(s, 5, 10, QLatin1Char('0')),
                     QStringLiteral("Serviço %1 almoço").arg(s),
                     naiveDateTime(start.addDays(int(rng() % 365))), double(rng() % 500) / 2,
                     invoiced ? QVariant(QString::number(100000 + r)) : QVariant(),
                     c % 3 ? "J" : "F",
                     invoiced ? QVariant("A" + QString::number(r % 977)) : QVariant()});
    }
    return json::encodePacket(p);
}

inline void declareFields(ClientDataSet& ds)
{
    ds.addField("CDFILIAL", FieldType::String, 4);
    ds.addField("CDCLIENTE", FieldType::String, 21);
    ds.addField("NMRAZSOCCLIE", FieldType::String, 50);
    ds.addField("CDSERVFILI", FieldType::String, 5);
    ds.addField("NMSERVICO", FieldType::String, 40);
    ds.addField("DTVENDA", FieldType::DateTime);
    ds.addField("QTREFEICAO", FieldType::Float);
    ds.addField("NRNOTAFISCAL", FieldType::String, 20);
    ds.addField("IDTPIJURCLIE", FieldType::String, 1);
    ds.addField("NRAPURACFAT", FieldType::String, 10);
    ds.addIndexDef("Servico", "CDFILIAL;CDCLIENTE;CDSERVFILI;DTVENDA");
}

inline void switchClient(ClientDataSet& ds, const QString& code)
{
    // The text is replaced while filtering is off. The code goes between the quotes as it is, so
    // it must hold no apostrophe; clientCode yields digits.
    ds.setFiltered(false);
    ds.setFilter(QStringLiteral("CDCLIENTE = '") + code + u'\'');
    ds.setFiltered(true);
}

} // namespace bench
