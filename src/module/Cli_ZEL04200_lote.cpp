// The control screen's commands in bulk: rows pasted from a spreadsheet or a CSV text for
// the current client. Each row goes through the checks of a typed row (the service the
// client may buy, the date as the date cell reads it, the quantity as its cell reads it,
// ValidaVenda's rules, a sale already recorded), the user sees what each row will become,
// and the good rows go to the same save operation as a typed row, many in one call, each
// stored whole or refused alone by the server's own rules.

#include "Cli_ZEL04200.h"

#include "clientdataset.h"
#include "dateroutines.h"
#include "dbgrid.h"
#include "declarecontrols.h"
#include "delimitedtext.h"
#include "errors.h"
#include "field.h"
#include "interaction.h"
#include "maskedit.h"
#include "menuitem.h"
#include "messages.h"
#include "netconnection.h"
#include "operationnames.h"
#include "routines.h"
#include "usercontext.h"

#include <QAction>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QSet>

#include <algorithm>
#include <optional>

namespace adv {

namespace ops = adv::contract::ops;

namespace {

// Rows per save call: one transaction each, well under the server's limit of a change log.
constexpr int rowsPerCall = 500;

struct PastedRow
{
    int line = 0;
    QString text;    // the row as pasted, for the preview
    QString service; // completed to its five characters
    QString serviceName;
    QDateTime date;
    double quantity = 0;
    QString refusal; // what the checks say; empty: the row is to be stored
};

QString saleKey(const QString& service, const QDateTime& date)
{
    return service + u'|' + QString::number(naiveToMsecs(date));
}

// "3, 5-9, 12": line numbers in ranges, as a person reads a list of rows.
QString lineList(QList<int> lines)
{
    std::sort(lines.begin(), lines.end());
    QStringList parts;
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1)
            ++j;
        parts << (j == i ? QString::number(lines[i])
                         : QStringLiteral("%1-%2").arg(lines[i]).arg(lines[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString refusalLines(const QList<PastedRow>& rows)
{
    QStringList out;
    for (const PastedRow& r : rows)
        if (!r.refusal.isEmpty())
            out << QCoreApplication::translate("adv::TfrmCtrlVendaAnt", "Linha %1: %2")
                       .arg(r.line)
                       .arg(r.refusal);
    return out.join(u'\n');
}

} // namespace

void TfrmCtrlVendaAnt::createBulkCommands()
{
    const auto menuAt = [this](int position) {
        return [this, position](QObject* i) { insertMenuItem(static_cast<QAction*>(i), position); };
    };
    using enum ControlKind;
    using F = TfrmCtrlVendaAnt;
    // clang-format off
    declareControls(*this, {
        {.name = u"mnuColarLinhas", .kind = MenuItem, .caption = tr("C&olar linhas"),
         .at = {.by = menuAt(10)}, .hint = tr("Colar linhas de uma planilha para o cliente atual"),
         .shortCut = scCtrl + 'V', .enabled = false,
         .onClick = &F::mnuColarLinhasClick, .into = &mnuColarLinhas},
        // The current client's meals, under the sale grid.
        {.name = u"lblTotais", .kind = Label, .parent = u"panDbgPadrao", .into = &lblTotais},
    });
    // clang-format on
    // Several sale rows are marked for the generate command.
    dbgPadrao->setOptions(dbgPadrao->options() | TDBGrid::dgMultiSelect);
    // Typing in the client grid finds a client by legal name or registration number.
    dbgCliente->setSearchFields({QStringLiteral("NMRAZSOCCLIE"), QStringLiteral("NRINSJURCLIE")});
}

void TfrmCtrlVendaAnt::AtualizaTotais()
{
    // Rows as stored: a row being entered counts once it is posted.
    if (!lblTotais || cdsServico->state() != DataSetState::Browse)
        return;
    double all = 0, open = 0;
    for (int r = 0; r < cdsServico->recordCount(); ++r) {
        const ClientDataSet::DisplayRow at(*cdsServico, r);
        const double meals = cdsServicoQTREFEICAO->asFloat();
        all += meals;
        if (EmptyString(cdsServicoNRNOTAFISCAL->asString()))
            open += meals;
    }
    lblTotais->setText(tr("Refeições do cliente: %1; sem nota fiscal: %2")
                           .arg(formatFloatBr(all), formatFloatBr(open)));
}

void TfrmCtrlVendaAnt::HabilitaLote(bool incluir)
{
    // Pasting adds rows to the current client as the include command does.
    if (mnuColarLinhas)
        mnuColarLinhas->setEnabled(incluir);
}

void TfrmCtrlVendaAnt::mnuColarLinhasClick(QObject*)
{
    ColarLinhas(QGuiApplication::clipboard()->text());
}

void TfrmCtrlVendaAnt::ColarLinhas(const QString& text)
{
    const QList<DelimitedRow> cells = parseDelimitedText(text);
    if (cells.isEmpty())
        MensErro(tr("A área de transferência não tem linhas a colar (serviço, data e "
                    "quantidade, separados por tabulação ou ponto e vírgula)."),
                 true);
    const QString branch = cdsClienteCDFILIAL->asString();
    const QString client = cdsClienteCDCLIENTE->asString();

    // The services this client may buy, as the service pick list offers them.
    const Packet services = PacketOf(
        CheckResultServ(netCtrlVendaAnt->AppServer().call(
                            ops::GetVdServico, QVariantList{branch, QStringLiteral("T"), client}),
                        true, 0));
    QHash<QString, QString> serviceNames;
    for (int r = 0; r < services.rowCount(); ++r)
        serviceNames.insert(services.stringAt(r, services.fieldIndex(u"CDSERVFILI")),
                            services.stringAt(r, services.fieldIndex(u"NMSERVICO")));
    // The client's sales on the screen, and then the pasted ones, by service and date.
    QSet<QString> recorded;
    {
        const Packet& rows = cdsServico->store();
        const int b = rows.fieldIndex(u"CDFILIAL"), c = rows.fieldIndex(u"CDCLIENTE"),
                  s = rows.fieldIndex(u"CDSERVFILI"), d = rows.fieldIndex(u"DTVENDA");
        for (int r = 0; r < rows.rowCount(); ++r)
            if (!rows.isNull(r, d) && rows.stringAt(r, b) == branch &&
                rows.stringAt(r, c) == client)
                recorded.insert(saleKey(rows.stringAt(r, s), naiveFromMsecs(rows.msecsAt(r, d))));
    }
    // One processing date for the whole block, asked for once.
    std::optional<QDateTime> processing;
    auto P = [&] {
        if (!processing)
            processing = naiveDateTime(DataProc(medCdFilial->text()).date());
        return *processing;
    };

    QList<PastedRow> rows;
    for (const DelimitedRow& in : cells) {
        PastedRow row;
        row.line = in.line;
        row.text = in.cells.join(QStringLiteral(" | "));
        auto check = [&]() -> QString {
            if (in.cells.size() < 3)
                return tr("A linha deve ter serviço, data e quantidade.");
            if (EmptyString(in.cells[0]))
                return msgPadrao->Msg(QStringLiteral("Serv_n_Inf"));
            row.service = Ajusta(in.cells[0], 5);
            if (!serviceNames.contains(row.service))
                return msgPadrao->Msg(QStringLiteral("Serv_n_Cad"));
            row.serviceName = serviceNames.value(row.service);
            try {
                row.date = EmptyString(in.cells[1]) ? zeroDateTime() : DateFromText(in.cells[1]);
                const QString qty = in.cells[2].trimmed();
                const std::optional<double> quantity = parseFloatBr(qty);
                if (!quantity || !std::all_of(qty.begin(), qty.end(), QuantidadeAceita))
                    return QCoreApplication::translate("field", "'%1' não é um número válido.")
                        .arg(qty);
                row.quantity = *quantity;
            } catch (const Error& e) {
                return e.text();
            }
            Field* focus = nullptr;
            if (const QString key = RecusaVenda(row.date, row.quantity, P, &focus); !key.isEmpty())
                return msgPadrao->Msg(key);
            if (recorded.contains(saleKey(row.service, row.date)))
                return msgPadrao->Msg(QStringLiteral("Venda_ja_Cad"));
            recorded.insert(saleKey(row.service, row.date));
            return {};
        };
        row.refusal = check();
        rows << row;
    }

    // The preview: what becomes of each row.
    const qsizetype good = std::count_if(rows.begin(), rows.end(),
                                         [](const PastedRow& r) { return r.refusal.isEmpty(); });
    // Every refused row, and the good ones up to a screenful: a block of thousands of rows
    // would make a question taller than the screen.
    constexpr int goodRowsShown = 50;
    QStringList preview;
    int goodShown = 0;
    for (const PastedRow& r : rows) {
        if (r.refusal.isEmpty() && goodShown++ >= goodRowsShown)
            continue;
        preview << tr("Linha %1: %2 — %3")
                       .arg(r.line)
                       .arg(r.text, r.refusal.isEmpty() ? r.serviceName : r.refusal);
    }
    const QString who = cdsClienteNMRAZSOCCLIE->asString();
    if (good == 0)
        MensErro(tr("Nenhuma das %1 linhas coladas pode ser gravada para %2:\n%3")
                     .arg(rows.size())
                     .arg(who, refusalLines(rows)),
                 true);
    AskOptions options;
    if (goodShown > goodRowsShown)
        preview << tr("… e mais %1 linhas a gravar.").arg(goodShown - goodRowsShown);
    options.detail = preview.join(u'\n');
    if (interaction().ask(MessageKind::Confirmation,
                          tr("Gravar %1 de %2 linhas coladas para %3? As outras %4 são recusadas.")
                              .arg(good)
                              .arg(rows.size())
                              .arg(who)
                              .arg(rows.size() - good),
                          mbYes | mbNo, options) != mrYes)
        return;

    // The save: the good rows as new rows of the sale dataset, in calls of many rows.
    Delta delta;
    delta.fields = cdsServico->store().fields();
    auto column = [&](const char* name) {
        return cdsServico->store().fieldIndex(QString::fromLatin1(name));
    };
    const int cBranch = column("CDFILIAL"), cClient = column("CDCLIENTE"),
              cName = column("NMRAZSOCCLIE"), cType = column("IDTPIJURCLIE"),
              cService = column("CDSERVFILI"), cServiceName = column("NMSERVICO"),
              cDate = column("DTVENDA"), cQty = column("QTREFEICAO");
    QList<int> pending; // indexes into rows
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].refusal.isEmpty())
            pending << int(i);
    QList<int> stored;
    QString failure;
    for (qsizetype from = 0; from < pending.size() && failure.isEmpty(); from += rowsPerCall) {
        const QList<int> batch = pending.mid(from, rowsPerCall);
        delta.changes.clear();
        for (int i : batch) {
            QVariantList values(delta.fields.size());
            values[cBranch] = branch;
            values[cClient] = client;
            values[cName] = cdsClienteNMRAZSOCCLIE->asString();
            values[cType] = cdsClienteIDTPIJURCLIE->asString();
            values[cService] = rows[i].service;
            values[cServiceName] = rows[i].serviceName;
            values[cDate] = rows[i].date;
            values[cQty] = rows[i].quantity;
            delta.changes << Change{Change::Op::Insert, {}, values};
        }
        QVariantList args{QVariant::fromValue(delta), QVariantList()};
        try {
            netCtrlVendaAnt->AppServer().call(ops::SetVendaAntec, args);
        } catch (const std::exception& e) {
            // Nothing of this call was kept: its rows and the ones after it are not stored.
            const auto* error = dynamic_cast<const Error*>(&e);
            failure = error ? error->text() : QString::fromLocal8Bit(e.what());
            break;
        }
        QSet<int> refusedHere;
        for (const QVariant& refused : args.value(1).toList()) {
            const QVariantList pair = refused.toList();
            const int index = batch.value(int(pair.value(0).toLongLong()) - 1, -1);
            if (index < 0)
                continue;
            rows[index].refusal = TextoRecusa(pair.value(1).toString());
            refusedHere.insert(index);
        }
        for (int i : batch)
            if (!refusedHere.contains(i))
                stored << rows[i].line;
    }

    QList<int> notStored;
    if (!failure.isEmpty())
        for (int i : pending)
            if (!stored.contains(rows[i].line) && rows[i].refusal.isEmpty())
                notStored << rows[i].line;
    QString summary = tr("%1 linhas gravadas.").arg(stored.size());
    if (const QString refused = refusalLines(rows); !refused.isEmpty())
        summary += u'\n' + tr("Linhas recusadas:") + u'\n' + refused;
    if (!failure.isEmpty())
        summary = tr("A gravação parou: %1\nLinhas gravadas: %2.\nLinhas não gravadas: %3.")
                      .arg(failure, stored.isEmpty() ? tr("nenhuma") : lineList(stored),
                           lineList(notStored)) +
                  u'\n' + summary;

    interaction().showMessage(failure.isEmpty() ? MessageKind::Information : MessageKind::Error,
                              summary);
    // Then the grid shows what the server keeps, on the same client.
    if (!stored.isEmpty()) {
        sbtVerificarClick(nullptr);
        cdsCliente->locate(QStringLiteral("CDCLIENTE"), client);
    }
}

void TfrmCtrlVendaAnt::GeraNFSelecao(QObject* sender)
{
    const QList<int> marked = dbgPadrao->selectedRows();
    if (marked.size() < 2) {
        btnGeraNFClick(sender);
        return;
    }
    // The marked rows by service and date: a generation may reload the rows.
    struct Sale
    {
        QString service;
        qint64 date;
        QString description;
    };
    QList<Sale> sales;
    for (int row : marked) {
        cdsServico->setRecNo(row + 1);
        sales << Sale{cdsServicoCDSERVFILI->asString(),
                      naiveToMsecs(cdsServicoDTVENDA->asDateTime()), rowDescription()};
    }
    dbgPadrao->clearSelectedRows();
    if (interaction().ask(MessageKind::Confirmation,
                          tr("Gerar nota fiscal de %1 vendas?").arg(sales.size()),
                          mbYes | mbNo) != mrYes)
        return;
    auto find = [this](const Sale& sale) {
        for (int r = 0; r < cdsServico->recordCount(); ++r) {
            const ClientDataSet::DisplayRow at(*cdsServico, r);
            if (cdsServicoCDSERVFILI->asString() == sale.service &&
                naiveToMsecs(cdsServicoDTVENDA->asDateTime()) == sale.date)
                return r + 1;
        }
        return 0;
    };
    QStringList issued, refused;
    for (const Sale& sale : std::as_const(sales)) {
        auto refuse = [&](const QString& reason) {
            refused << tr("%1: %2").arg(sale.description, reason);
        };
        const int recNo = find(sale);
        if (recNo == 0) {
            refuse(tr("a venda não está mais na tela."));
            continue;
        }
        cdsServico->setRecNo(recNo);
        // What the command state asks of a single generation.
        if (!EmptyString(cdsServicoNRNOTAFISCAL->asString())) {
            refuse(tr("a venda já tem nota fiscal (número %1).")
                       .arg(cdsServicoNRNOTAFISCAL->asString()));
            continue;
        }
        try {
            btnGeraNFClick(sender);
            issued << cdsServicoNRNOTAFISCAL->asString();
        } catch (const NFGeradaSemGravacao& e) {
            // The invoice exists: only the save of its numbers failed, and was said.
            issued << tr("%1 (a gravação da venda falhou, veja a mensagem mostrada)").arg(e.nf);
        } catch (const Abort&) {
            // Already said to the user, by the message that ended it.
            refuse(tr("a geração foi interrompida (veja a mensagem mostrada)."));
        } catch (const Error& e) {
            refuse(e.text());
        }
    }
    QString summary = issued.isEmpty()
                          ? tr("Nenhuma nota fiscal gerada.")
                          : tr("Notas fiscais geradas: %1.").arg(issued.join(QStringLiteral(", ")));
    if (!refused.isEmpty())
        summary += u'\n' + tr("Vendas recusadas:") + u'\n' + refused.join(u'\n');
    interaction().showMessage(refused.isEmpty() ? MessageKind::Information : MessageKind::Warning,
                              summary);
}

} // namespace adv
