// Client benchmark, run on demand: the processor time the client's thread spends on one
// call, ours (TNetConnection: the call encoded, libcurl, the answer decoded) against a bare
// client (one blocking socket sending the same request text, the answer read to its length
// and not decoded). Both call a loopback server thread that gives every request the same
// fixed answer at once, so nothing sleeps between the calls and the figure is the client's
// own work per call, in blocks timed alternately (see paired.h).
// Then a period of 200,000 sale rows (26 MB of JSON) as the server sends it, in chunks of
// 256 KiB while it is produced (5 ms a chunk here, faster than the server reads the rows),
// loaded into a dataset: the time from the call to the dataset loaded ÷ the time from the
// call to the server's last byte (decoding as it arrives, the load ends soon after the
// transfer), and the resident memory the load adds at its peak, in a fresh process, ÷ the
// bytes of the packet it makes; both beside the same answer sent whole with its length
// (the text collected, then decoded).
// Last, what a save costs the client around its call as the screen makes it (the row posted
// in a loaded dataset, the change log built, written and merged) beside the change log the
// server benchmark sends.
// Usage: bench_netclient [calls per block] [calls|period|apply|ours|bare]: "calls" the calls'
// measure alone, "period" the period's alone, "apply" the save's client work alone; "ours" and
// "bare" make that many calls of one client only, untimed (for a profiler's counts).
#include "codec.h"
#include "loopback.h"
#include "netconnection.h"
#include "paired.h"
#include "salechange.h"
#include "saledata.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace adv;

namespace {

std::string fixedAnswer()
{
    const std::string body = "{\"result\":\"\"}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Listens on loopback and serves each connection with `serve(fd)` on a thread of its own,
// left running until the process ends; returns the port.
quint16 acceptEach(std::function<void(int)> serve)
{
    quint16 port = 0;
    const int listening = bench::listenLoopback(port);
    std::thread([listening, serve] {
        for (;;) {
            const int fd = ::accept(listening, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread(serve, fd).detach();
        }
    }).detach();
    return port;
}

// Reads the requests of connection `fd` one after the other, calling `answer()` after each
// one's body; ends (and closes it) when the client does or `answer` returns false.
void serveRequests(int fd, auto&& answer)
{
    std::string in;
    char buf[8192];
    for (;;) {
        const size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t length = 0;
            if (const size_t at = in.find("Content-Length: "); at < head)
                length = std::stoul(in.substr(at + 16));
            if (in.size() >= head + 4 + length) {
                in.erase(0, head + 4 + length);
                if (!answer())
                    break;
                continue;
            }
        }
        const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0)
            break;
        in.append(buf, size_t(k));
    }
    ::close(fd);
}

// Answers every request of every connection with the same 200 and `{"result":""}`; one
// thread per connection, left running until the process ends.
class FixedAnswerServer
{
public:
    FixedAnswerServer()
        : m_port(acceptEach([](int fd) {
              bench::noDelay(fd);
              serve(fd);
          }))
    {
    }
    quint16 port() const { return m_port; }

private:
    static void serve(int fd)
    {
        const std::string answer = fixedAnswer();
        serveRequests(fd,
                      [&] { return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) >= 0; });
    }
    quint16 m_port = 0;
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using Clock = std::chrono::steady_clock;

const QVariantList periodArgs{QStringLiteral("0001"), QStringLiteral("T"),
                              QStringLiteral("2026-01-01"), QStringLiteral("2026-12-31")};

// The answer to GetCtrlVendaAntec with one period's sales, its arguments as they were sent.
const std::string& periodAnswer()
{
    static const std::string answer = [] {
        std::string out = "{\"args\":";
        json::encodeTo(out, QVariant(periodArgs));
        const QByteArray rows = bench::makeJson(bench::rowCount);
        out += ",\"result\":{\"data\":[";
        out.append(rows.constData(), size_t(rows.size()));
        out += "],\"ok\":true}}";
        return out;
    }();
    return answer;
}

// Answers every request with the period: in chunks of 256 KiB, one each 5 ms at most, or
// whole with its length (in the same pieces and pace). `lastByte` is when the last answer's
// last byte was written.
class PeriodServer
{
public:
    PeriodServer(std::string body, bool chunked)
        : m_body(std::move(body)), m_chunked(chunked),
          m_port(
              acceptEach([this](int fd) { serveRequests(fd, [this, fd] { return answer(fd); }); }))
    {
    }
    quint16 port() const { return m_port; }
    Clock::time_point lastByte() const { return m_lastByte.load(); }

private:
    bool answer(int fd)
    {
        constexpr size_t block = 256 * 1024;
        auto put = [fd](const std::string& bytes) {
            return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
        };
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        head += m_chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                          : "Content-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
        if (!put(head))
            return false;
        for (size_t at = 0; at < m_body.size(); at += block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string piece = m_body.substr(at, block);
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!put(m_chunked ? size + piece + "\r\n" : piece))
                return false;
        }
        if (m_chunked && !put("0\r\n\r\n"))
            return false;
        m_lastByte = Clock::now();
        return true;
    }

    std::string m_body;
    bool m_chunked;
    std::atomic<Clock::time_point> m_lastByte{};
    quint16 m_port = 0; // last: its connections use the rest
};

// The period loaded as the screen loads it: the call, then its sales into a dataset.
void loadPeriod(TNetConnection& net, ClientDataSet& ds)
{
    QVariantList a = periodArgs;
    const QVariant r = net.AppServer().call(QStringLiteral("GetCtrlVendaAntec"), a);
    bench::declareFields(ds);
    ds.setData(r.toMap().value(QStringLiteral("data")).toList().value(0).value<Packet>());
}

void connect(TNetConnection& net, quint16 port)
{
    net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = port;
    net.setConnected(true);
}

// In a fresh process: the resident memory one period load adds at its peak and the bytes of
// the packet it makes, in MB.
int memoryProbe(bool chunked)
{
    PeriodServer server(periodAnswer(), chunked);
    TNetConnection net;
    connect(net, server.port());
    const double before = bench::procStatusMb("self", "VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    ClientDataSet ds;
    loadPeriod(net, ds);
    const double peak = bench::procStatusMb("self", "VmHWM");
    std::printf("%.3f %.3f\n", peak - before, double(ds.store().memoryBytes()) / (1 << 20));
    return 0;
}

// Load time ÷ send time of `calls` loads, and the memory probe of three fresh processes.
struct PeriodFigures
{
    bench::Spread overSend, seconds, peakOverPacket;
    double peakMb = 0, packetMb = 0;
};

PeriodFigures periodFigures(const char* self, bool chunked, int calls)
{
    PeriodFigures f;
    {
        PeriodServer server(periodAnswer(), chunked);
        TNetConnection net;
        connect(net, server.port());
        std::vector<double> ratios, times;
        for (int i = 0; i < calls; ++i) {
            ClientDataSet ds;
            const auto start = Clock::now();
            loadPeriod(net, ds);
            const std::chrono::duration<double> load = Clock::now() - start,
                                                send = server.lastByte() - start;
            ratios.push_back(load / send);
            times.push_back(load.count());
        }
        f.overSend = bench::spread(ratios);
        f.seconds = bench::spread(times);
    }
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) {
        QProcess child;
        child.start(QString::fromLocal8Bit(self),
                    {QStringLiteral("--period-memory"),
                     chunked ? QStringLiteral("streamed") : QStringLiteral("whole")});
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2) {
            std::fprintf(stderr, "period memory probe failed\n");
            std::exit(1);
        }
        f.peakMb = out[0].toDouble();
        f.packetMb = out[1].toDouble();
        peaks.push_back(f.peakMb / f.packetMb);
    }
    f.peakOverPacket = bench::spread(peaks);
    return f;
}

void periodSection(const char* self)
{
    const int calls = bench::sized(5, 1);
    std::printf("\nA period of %d rows (%.1f MB of JSON), sent in chunks of 256 KiB 5 ms apart\n",
                bench::rowCount, double(periodAnswer().size()) / 1e6);
    for (const bool chunked : {true, false}) {
        const PeriodFigures f = periodFigures(self, chunked, calls);
        std::printf("  %s: load %.2f / %.2f / %.2f s; load / the server's last byte %.3f / %.3f / "
                    "%.3f; resident added at the peak / the packet %.2f / %.2f / %.2f (%.1f MB / "
                    "%.1f MB)\n",
                    chunked ? "decoded as it arrives (chunked)"
                            : "collected, then decoded (length)",
                    f.seconds.min, f.seconds.median, f.seconds.max, f.overSend.min,
                    f.overSend.median, f.overSend.max, f.peakOverPacket.min,
                    f.peakOverPacket.median, f.peakOverPacket.max, f.peakMb, f.packetMb);
        if (chunked) {
            bench::measure("stream_load_vs_send", f.overSend.median, true, 1.1);
            bench::measure("stream_peak_vs_packet", f.peakOverPacket.median, true, 2);
        }
    }
}

// The arguments of a save's size and kinds: a change log's worth of texts and numbers.
QVariantList saveArgs(int i)
{
    return {QVariantList{QStringLiteral("0001"),
                         QStringLiteral("C%1").arg(i % 1000, 5, 10, QChar(u'0')),
                         QStringLiteral("00010"), QStringLiteral("2030-01-01T00:00:00"), 5.0,
                         QVariant(), QVariant()}};
}

// The call's body of a save, as TNetConnection writes it.
std::string saveBody(const Delta& delta)
{
    std::string body = "{\"args\":";
    json::encodeTo(body, QVariant(QVariantList{QVariant::fromValue(delta)}));
    body.push_back('}');
    return body;
}

// What a save costs the client before and after its call, as the screen makes it: a row
// appended to a period's dataset (one client's sales shown, in the service order), its
// fields set, posted, the change log built and written as the body, the log merged after
// the answer; against the change log that the server benchmark sends (the fields the
// server needs, built from the values), written alike. Each block starts from the period
// as loaded; processor time of the saves alone, blocks alternated.
void applySection(int calls)
{
    const int rows = bench::rowCount, saves = std::min(calls, 20);
    const QByteArray json = bench::makeJson(rows);
    const Packet period =
        json::decodePacket(std::string_view(json.constData(), size_t(json.size())));
    const QString client = bench::clientCode(7);
    const QList<FieldDesc> fields = adv::fixtures::saleChangeFields();
    const QDateTime first = naiveDateTime(QDate(2030, 1, 1));
    int day = 0;
    size_t screenBytes = 0, benchBytes = 0;
    std::vector<double> screen, anchor;
    auto screenBlock = [&] {
        ClientDataSet ds;
        bench::declareFields(ds);
        ds.setData(period);
        ds.setIndexName(QStringLiteral("Servico"));
        // As on the screen once a second client was shown: the clients' index is built.
        bench::switchClient(ds, bench::clientCode(8));
        bench::switchClient(ds, client);
        // The dataset's own copy of the rows, which it shares with `period` until then.
        ds.append();
        ds.cancel();
        const double t = threadCpuSeconds();
        for (int i = 0; i < saves; ++i) {
            ds.append();
            ds.fieldByName(u"CDFILIAL")->setAsString(QStringLiteral("0001"));
            ds.fieldByName(u"CDCLIENTE")->setAsString(client);
            ds.fieldByName(u"NMRAZSOCCLIE")
                ->setAsString(QStringLiteral("Cliente 7 Refeições Ltda"));
            ds.fieldByName(u"IDTPIJURCLIE")->setAsString(QStringLiteral("J"));
            ds.fieldByName(u"CDSERVFILI")->setAsString(QStringLiteral("00010"));
            ds.fieldByName(u"NMSERVICO")->setAsString(QStringLiteral("Serviço 10 almoço"));
            ds.fieldByName(u"DTVENDA")->setAsDateTime(first.addDays(day++));
            ds.fieldByName(u"QTREFEICAO")->setAsFloat(5);
            ds.post();
            if (ds.changeCount() != 0)
                screenBytes = saveBody(ds.delta()).size();
            ds.mergeChangeLog();
        }
        screen.push_back(threadCpuSeconds() - t);
    };
    auto benchBlock = [&] {
        const double t = threadCpuSeconds();
        for (int i = 0; i < saves; ++i) {
            Delta d;
            d.fields = fields;
            d.changes = {Change{Change::Op::Insert,
                                {},
                                {QStringLiteral("0001"), client, QStringLiteral("00010"),
                                 first.addDays(day++), 5.0, QVariant(), QVariant()}}};
            benchBytes = saveBody(d).size();
        }
        anchor.push_back(threadCpuSeconds() - t);
    };
    bench::paired(7, screenBlock, benchBlock);
    const bench::Spread sa = bench::spread(screen), sb = bench::spread(anchor);
    std::printf("\nA save's client work around its call, %d saves per block, %d rows loaded\n",
                saves, rows);
    std::printf("  the screen's (row appended and posted, change log built and written, merged): "
                "%.1f / %.1f / %.1f us, body %zu bytes; the server benchmark's change log written: "
                "%.1f / %.1f / %.1f us, body %zu bytes\n",
                sa.min / saves * 1e6, sa.median / saves * 1e6, sa.max / saves * 1e6, screenBytes,
                sb.min / saves * 1e6, sb.median / saves * 1e6, sb.max / saves * 1e6, benchBytes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--period-memory") == 0)
        return memoryProbe(std::strcmp(argv[2], "streamed") == 0);
    const int calls = argc > 1 ? std::atoi(argv[1]) : bench::sized(5000, 50);
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "apply") {
        applySection(calls);
        return 0;
    }
    if (mode == "period") {
        periodSection(argv[0]);
        bench::printMeasures();
        return 0;
    }
    FixedAnswerServer server;
    TNetConnection net;
    net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = server.port();
    net.setToken(QStringLiteral("bench"));
    net.setConnected(true);
    // The answer is known: the bare client reads its length and no more.
    bench::BareHttpClient bare(server.port(), "bench", fixedAnswer().size());

    std::vector<double> ours, anchor;
    auto oursBlock = [&] {
        for (int i = 0; i < calls; ++i) {
            QVariantList a = saveArgs(i);
            net.AppServer().call(QStringLiteral("SetVendaAntec"), a);
        }
    };
    auto bareBlock = [&] {
        for (int i = 0; i < calls; ++i)
            bare.call(saveArgs(i));
    };
    if (mode == "ours" || mode == "bare") {
        (mode == "ours" ? std::function<void()>(oursBlock) : bareBlock)();
        return 0;
    }
    oursBlock();
    bareBlock();
    // Each block's wall clock goes to paired(), its processor time beside it.
    auto cpuOf = [](auto&& block, std::vector<double>& into) {
        const double t = threadCpuSeconds();
        block();
        into.push_back(threadCpuSeconds() - t);
    };
    const bench::Paired wall = bench::paired(
        7, [&] { cpuOf(oursBlock, ours); }, [&] { cpuOf(bareBlock, anchor); });
    std::vector<double> diff;
    for (size_t i = 0; i < ours.size(); ++i)
        diff.push_back((ours[i] - anchor[i]) / calls * 1e6);
    const bench::Spread so = bench::spread(ours), sb = bench::spread(anchor),
                        sd = bench::spread(diff);
    std::printf("Client, %d calls per block against a fixed loopback answer\n", calls);
    std::printf("  processor time per call: ours %.1f / %.1f / %.1f us; bare client %.1f / %.1f / "
                "%.1f us; ours - bare %.1f / %.1f / %.1f us (min / median / max of %zu pairs)\n",
                so.min / calls * 1e6, so.median / calls * 1e6, so.max / calls * 1e6,
                sb.min / calls * 1e6, sb.median / calls * 1e6, sb.max / calls * 1e6, sd.min,
                sd.median, sd.max, diff.size());
    bench::printPaired("calls, ours / bare client (wall clock)", "ours", "bare", wall, 1e6 / calls,
                       "us a call");
    if (mode.empty()) {
        periodSection(argv[0]);
        applySection(calls);
    }
    bench::printMeasures();
    return 0;
}
