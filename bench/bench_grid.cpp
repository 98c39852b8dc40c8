// The sale grid under a client move, on a period of 200,000 rows: the client filter
// switched (controls disabled, as the screen does it), the grid's model reset and the grid
// repainted, timed alternately with its anchor, a repaint of the same grid with nothing changed
// (what drawing the visible rows costs); and a cursor move to the next row, repainted, against the
// same anchor. The client move's goal is relative to that anchor (1.3 times), and absolute where
// the anchor allows (a 60 Hz frame, 16 ms); the closing lines report the medians against both. Runs
// offscreen unless a platform is set. Run on demand.

#include "datasource.h"
#include "dbgrid.h"
#include "paired.h"
#include "saledata.h"

#include <QApplication>
#include <QHeaderView>

#include <random>

using namespace adv;
using namespace bench;

namespace {

struct PaintCounter : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray json = makeJson(rowCount);
    ClientDataSet ds;
    declareFields(ds);
    ds.setData(json::decodePacket(std::string_view(json.constData(), size_t(json.size()))));
    DataSource source;
    source.setDataSet(&ds);
    TDBGrid grid;
    grid.resize(1000, 600);
    grid.setDataSource(&source);
    grid.show();
    QApplication::processEvents();

    // Each step ends when the events it posted are handled, the repaint among them, as
    // the event loop would handle them; a step that asked for no paint is a fault here.
    PaintCounter painted;
    grid.viewport()->installEventFilter(&painted);
    std::mt19937 rng(11);
    auto settle = [&] {
        const int before = painted.count;
        QApplication::processEvents();
        if (painted.count == before) {
            std::fprintf(stderr, "the grid was not repainted\n");
            std::exit(1);
        }
    };
    auto paint = [&] {
        grid.viewport()->update();
        settle();
    };
    // As the control screen moves to a client: the three steps with the controls disabled,
    // so that the grid is reset once, to the client's rows.
    auto move = [&] {
        {
            const ClientDataSet::ControlsDisabled quiet(ds);
            switchClient(ds, clientCode(int(rng() % clientCount)));
        }
        settle();
    };
    auto next = [&] {
        ds.next();
        settle();
    };
    move();
    std::printf("Sale grid, %d rows, %d clients, a client shows about %d rows\n", rowCount,
                clientCount, ds.recordCount());
    const Paired clientMove = paired(41, move, paint);
    printPaired("client move and repaint / repaint alone", "move", "repaint", clientMove);
    ds.setFiltered(false); // all 200,000 rows in the grid
    QApplication::processEvents();
    const Paired cursor = paired(41, next, paint);
    printPaired("next row over 200,000 and repaint / repaint alone", "next", "repaint", cursor);
    const Spread m = spread(clientMove.a);
    std::printf("  client move: %.2f / %.2f / %.2f ms (goal <= 16 ms)\n", m.min * 1e3,
                m.median * 1e3, m.max * 1e3);
    measure("grid_client_move_vs_still_repaint", spread(clientMove.ratio).median, true, 1.3);
    measure("grid_client_move_vs_16ms", m.median / 0.016, true, 1);
    measure("grid_next_row_vs_16ms", spread(cursor.a).median / 0.016, true, 1);
    printMeasures();
    return 0;
}
