// Time to build the editor panel for one node of many fields, the four editor kinds mixed,
// on a shown scroll box as in the window. Runs on the offscreen platform unless one is set.

#include "configurator/DataTree.h"
#include "configurator/EditorPanel.h"
#include "configurator/SchemeModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include <memory>

namespace {

// The root owns the fields through Children, while each field points back with a plain Parent
// pointer, so the root must outlive any use of them.
std::unique_ptr<TSchemeNode> MakeScheme(int fields) {
    auto root = std::make_unique<TSchemeNode>();
    root->NodeType = ntObject;
    root->Name = "Параметры";
    // Creates the list that the loop appends to.
    root->Children.emplace();
    for (int i = 0; i < fields; ++i) {
        auto field = std::make_unique<TSchemeNode>();
        field->NodeType = ntUInt16;
        field->Parent = root.get();
        field->Name = "Параметр номер " + std::to_string(i);
        field->Desc = "Описание параметра " + std::to_string(i);
        field->DefValue = Variant(int32_t(i % 3));
        // The kinds take turns, so 500 fields give 125 of each.
        switch (i % 4) {
        case 0:
            field->Ctrl = ckEdit;
            // Only multiples of 4 get here, so the hexadecimal format falls on 0, 8, 16 and the
            // plain one on 4, 12, 20.
            field->Format = i % 8 ? "" : "Hex=TRUE";
            break;
        case 1:
            field->Ctrl = ckCheck;
            break;
        case 2:
            field->Ctrl = ckCombo;
            field->Enum = "Выключено;Включено;Авто";
            break;
        case 3:
            field->Ctrl = ckRadio;
            field->Enum = "Низкий;Высокий";
            break;
        }
        // With 500 fields this makes ten sections, numbered 0 to 9.
        if (i % 50 == 0)
            field->Sep = "Раздел " + std::to_string(i / 50);
        root->Children->push_back(std::move(field));
    }
    return root;
}

// The scheme, the data and the box are set up once, outside the timing. They are declared before
// the panel and so are destroyed after it. Each pass builds the editors again on the same panel.
void BuildEditors(benchmark::State& state) {
    int fields = static_cast<int>(state.range(0));
    std::unique_ptr<TSchemeNode> scheme = MakeScheme(fields);
    std::unique_ptr<TDataNode> data = CreateDataNode(scheme.get(), nullptr);
    std::vector<TDataNode*> selection{data.get()};
    QScrollArea box;
    auto* host = new QWidget;
    box.setWidget(host);
    box.resize(500, 600);
    box.show();
    TEditorPanel panel(host, selection);
    for (auto _ : state) {
        panel.BuildEditors(data.get());
        // Without this the time would cover building the widgets but not the events they post.
        QApplication::processEvents(); // the panel's first paint
    }
    state.counters["editors"] = static_cast<double>(panel.Editors.size());
}

BENCHMARK(BuildEditors)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, which is when Qt chooses its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
