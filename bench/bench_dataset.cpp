// Dataset benchmarks on a period of 200,000 sale rows (10 fields, 2,000 clients):
// load time (JSON text -> codec -> dataset) against one simdjson DOM pass over the same
// bytes, the client-filter switch of the control screen, and the resident memory of the
// loaded dataset against the JSON text. Run on demand: build with -DADVSALE_BENCH=ON.

#include "clientdataset.h"
#include "codec.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

using namespace adv;

namespace {

constexpr int rowCount = 200000;
constexpr int clientCount = 2000;

QString clientCode(int i)
{
    return QStringLiteral("%1").arg(i, 14, 10, QLatin1Char('0'));
}

QByteArray makeJson()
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
    std::mt19937 rng(42);
    p.reserve(rowCount);
    const QDate start(2026, 1, 1);
    for (int r = 0; r < rowCount; ++r) {
        const int c = int(rng() % clientCount);
        const int s = int(rng() % 40);
        const bool invoiced = rng() % 4 == 0;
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

const QByteArray& jsonText()
{
    static const QByteArray text = makeJson();
    return text;
}

void declareFields(ClientDataSet& ds)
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

void load(ClientDataSet& ds)
{
    const QByteArray& t = jsonText();
    ds.setData(json::decodePacket(std::string_view(t.constData(), size_t(t.size()))));
}

// The baseline: parse and touch every value once.
size_t domPass(simdjson::dom::parser& parser)
{
    const QByteArray& t = jsonText();
    simdjson::dom::element root = parser.parse(t.constData(), size_t(t.size()), true);
    size_t sum = 0;
    for (simdjson::dom::element row : root["rows"].get_array()) {
        for (simdjson::dom::element v : row.get_array()) {
            switch (v.type()) {
            case simdjson::dom::element_type::STRING:
                sum += v.get_string().value().size();
                break;
            case simdjson::dom::element_type::DOUBLE:
                sum += size_t(v.get_double().value());
                break;
            case simdjson::dom::element_type::INT64:
                sum += size_t(v.get_int64().value());
                break;
            default:
                ++sum;
                break;
            }
        }
    }
    return sum;
}

void switchClient(ClientDataSet& ds, const QString& code)
{
    ds.setFiltered(false);
    ds.setFilter(QStringLiteral("CDCLIENTE = '") + code + u'\'');
    ds.setFiltered(true);
}

double rssBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

template <typename Fn> double medianSeconds(int runs, Fn fn)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void BM_LoadDataset(benchmark::State& state)
{
    ClientDataSet ds;
    declareFields(ds);
    for (auto _ : state)
        load(ds);
    state.SetBytesProcessed(int64_t(state.iterations()) * jsonText().size());
}
BENCHMARK(BM_LoadDataset)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDomPass(benchmark::State& state)
{
    simdjson::dom::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(domPass(parser));
    state.SetBytesProcessed(int64_t(state.iterations()) * jsonText().size());
}
BENCHMARK(BM_SimdjsonDomPass)->Unit(benchmark::kMillisecond);

void BM_ClientFilterSwitch(benchmark::State& state)
{
    ClientDataSet ds;
    declareFields(ds);
    load(ds);
    if (state.range(0))
        ds.setIndexName("Servico");
    int i = 0;
    for (auto _ : state)
        switchClient(ds, clientCode((i += 7) % clientCount));
}
BENCHMARK(BM_ClientFilterSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PostUnderFilter(benchmark::State& state)
{
    // An edit of the current client's row as the screen posts it: value index kept up.
    ClientDataSet ds;
    declareFields(ds);
    load(ds);
    switchClient(ds, clientCode(1));
    double q = 0;
    for (auto _ : state) {
        ds.edit();
        ds.fieldByName(u"QTREFEICAO")->setAsFloat(q += 1);
        ds.post();
        ds.mergeChangeLog();
    }
}
BENCHMARK(BM_PostUnderFilter)->Unit(benchmark::kMicrosecond);

// The figures of docs/performance.md, printed after the benchmarks.
void summary()
{
    const size_t jsonSize = size_t(jsonText().size());
    simdjson::dom::parser parser;
    ClientDataSet warm;
    declareFields(warm);
    load(warm);
    warm.close();
    const double loadS = medianSeconds(7, [&] {
        ClientDataSet ds;
        declareFields(ds);
        load(ds);
    });
    const double decodeS = medianSeconds(7, [&] {
        const QByteArray& t = jsonText();
        benchmark::DoNotOptimize(
            json::decodePacket(std::string_view(t.constData(), size_t(t.size()))).rowCount());
    });
    const QByteArray& t = jsonText();
    const Packet decoded = json::decodePacket(std::string_view(t.constData(), size_t(t.size())));
    const double setDataS = medianSeconds(7, [&] {
        ClientDataSet ds;
        declareFields(ds);
        ds.setData(decoded);
    });
    const double setDataFilteredS = medianSeconds(7, [&] {
        ClientDataSet ds; // as the screen reloads: the client filter is already on
        declareFields(ds);
        ds.setFilter(QStringLiteral("CDCLIENTE = '") + clientCode(1) + u'\'');
        ds.setFiltered(true);
        ds.setData(decoded);
    });
    const double domS = medianSeconds(7, [&] { benchmark::DoNotOptimize(domPass(parser)); });
    const double domFreshS = medianSeconds(7, [&] {
        simdjson::dom::parser fresh;
        benchmark::DoNotOptimize(domPass(fresh));
    });

    malloc_trim(0);
    const double before = rssBytes();
    auto* ds = new ClientDataSet;
    declareFields(*ds);
    load(*ds);
    malloc_trim(0);
    const double after = rssBytes();
    const size_t packetBytes = ds->store().memoryBytes();

    std::vector<double> switches;
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const QString code = clientCode(int(rng() % clientCount));
        switches.push_back(medianSeconds(1, [&] { switchClient(*ds, code); }));
    }
    std::sort(switches.begin(), switches.end());
    const int rowsShown = ds->recordCount();
    delete ds;

    std::printf("\nDatasets, %d rows, %d clients, JSON %.1f MB\n", rowCount, clientCount,
                double(jsonSize) / 1e6);
    std::printf("  load (JSON -> codec -> dataset)   %8.1f ms\n", loadS * 1e3);
    std::printf("  of which codec decode             %8.1f ms\n", decodeS * 1e3);
    std::printf("  of which dataset setData          %8.1f ms\n", setDataS * 1e3);
    std::printf("  setData with the client filter on %8.1f ms   (the first filter scans)\n",
                setDataFilteredS * 1e3);
    std::printf("  simdjson DOM pass, reused parser  %8.1f ms   ratio %.2f\n", domS * 1e3,
                loadS / domS);
    std::printf("  simdjson DOM pass, fresh parser   %8.1f ms   ratio %.2f\n", domFreshS * 1e3,
                loadS / domFreshS);
    std::printf("  client-filter switch median       %8.1f us   (p99 %.1f us, %d rows shown)\n",
                switches[switches.size() / 2] * 1e6, switches[switches.size() * 99 / 100] * 1e6,
                rowsShown);
    std::printf("  RSS delta of the loaded dataset   %8.1f MB   ratio to JSON %.2f\n",
                (after - before) / 1e6, (after - before) / double(jsonSize));
    std::printf("  Packet::memoryBytes               %8.1f MB   ratio to JSON %.2f\n",
                double(packetBytes) / 1e6, double(packetBytes) / double(jsonSize));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    jsonText();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
