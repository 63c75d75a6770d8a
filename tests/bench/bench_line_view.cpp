// SPDX-License-Identifier: MIT
// Fills the line view from a generated line-list document with 10000 lines
// in one area and sorts it by every column in both directions: first the
// model alone, then with a tree view on it (offscreen unless a display is
// chosen), painting after each step. Prints medians of several runs.
// Targets on these machines: fill under 100 ms, each sort under 50 ms.
#include "encoder.h"
#include "ini_document.h"
#include "line_columns.h"
#include "line_list_model.h"
#include "line_view_setup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Lines = 10000;
constexpr int Runs = 7;
const QString Area = u"华东电信"_s;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median milliseconds of `timed`, with `prepare` run untimed before each run.
double measure(const std::function<void()> &prepare, const std::function<void()> &timed)
{
    QList<double> ms;
    for (int run = 0; run < Runs; ++run) {
        prepare();
        QElapsedTimer t;
        t.start();
        timed();
        ms.append(double(t.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

QString generatedDocument()
{
    QRandomGenerator rng(18009);
    QString doc = u"[其他地区]\r\n"_s;
    doc += u"香港1="_s + refbackend::lineaddrencode(u"203.0.113.1") + u",99%,1,1\r\n"_s;
    doc += u'[' + Area + u"]\r\n";
    const QStringList cities{u"上海"_s, u"杭州"_s, u"南京"_s, u"苏州"_s, u"宁波"_s, u"合肥"_s};
    for (int i = 0; i < Lines; ++i) {
        const QString address = u"10.%1.%2.%3"_s.arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        doc += cities[rng.bounded(cities.size())] + u"电信"_s + QString::number(i) + u'='
            + refbackend::lineaddrencode(address) + u',' + QString::number(rng.bounded(101)) + u"%,"_s
            + QString::number(rng.bounded(2)) + u',' + QString::number(1 + rng.bounded(7)) + u"\r\n"_s;
    }
    return doc;
}

// What a running batch test leaves behind: mostly numbers, some unmeasured
// lines and some failures.
QStringList generatedDelays()
{
    QRandomGenerator rng(42);
    QStringList delays;
    for (int i = 0; i < Lines; ++i) {
        const quint32 pick = rng.bounded(10);
        delays.append(pick < 7 ? QString::number(rng.bounded(5, 800)) : pick < 9 ? u"NA"_s : u"禁ping"_s);
    }
    return delays;
}

void setDelays(LineListModel &model, const QStringList &delays)
{
    for (int row = 0; row < model.rowCount(); ++row)
        model.setDelay(row, delays[row]);
}

void report(const char *what, double ms, double target)
{
    std::printf("  %-34s %8.2f ms   (target < %.0f ms)%s\n", what, ms, target, ms < target ? "" : "  OVER");
}

void runAll(const char *title, LineListModel &model, const IniDocument &doc, const QStringList &delays,
            const std::function<void()> &paint)
{
    std::printf("%s\n", title);
    const double fill = measure([] {}, [&] {
        model.fill(doc, Area, 1);
        paint();
    });
    report("fill 10000 lines", fill, 100);

    for (int column = 0; column < LineColumnCount; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const double ms = measure(
                [&] {
                    model.fill(doc, Area, 1);
                    setDelays(model, delays);
                    paint();
                },
                [&] {
                    model.sort(column, order);
                    paint();
                });
            const QByteArray label = "sort by " + lineColumnCaption(column, 2).toUtf8()
                + (order == Qt::AscendingOrder ? ", ascending" : ", descending");
            report(label.constData(), ms, 50);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString text = generatedDocument();
    const double parse = measure([] {}, [&] { (void)IniDocument::parse(text); });
    const IniDocument doc = IniDocument::parse(text);
    const QStringList delays = generatedDelays();
    std::printf("line view, %d lines in one area, median of %d runs (%s)\n", Lines, Runs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  %-34s %8.2f ms\n", "parse the document (for reference)", parse);

    {
        LineListModel model;
        runAll("model alone:", model, doc, delays, [] {});
    }
    {
        LineListModel model;
        QTreeView view;
        setupLineView(&view, &model);
        view.resize(420, 600);
        view.show();
        QApplication::processEvents();
        // The view keeps a current row across sorts, as it does in use.
        const auto paint = [&] {
            if (!view.currentIndex().isValid() && model.rowCount() > 0)
                view.setCurrentIndex(model.index(model.rowCount() / 2, 0));
            view.viewport()->repaint();
            QApplication::processEvents();
        };
        runAll("with a tree view, painted after each step:", model, doc, delays, paint);
    }
    return 0;
}
