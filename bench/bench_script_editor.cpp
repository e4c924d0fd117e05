// The script editor's memo under typing: one keystroke into a 10,000-line script, handled and painted
// (target: under 16 ms, one frame). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>

#include "app/script/script_editor.h"
#include "app/script/script_lines.h"

namespace {

QString longScript(int lines) {
  const std::vector<std::string> example = app::exampleScript();
  QString text;
  for (int i = 0; i < lines; ++i) {
    if (i) text += '\n';
    text += QString::fromStdString(example[size_t(i) % example.size()]);
  }
  return text;
}

// The caret on a line, at its end; `line` counted from 0.
void caretTo(QPlainTextEdit& memo, int line) {
  QTextCursor c(memo.document()->findBlockByNumber(line));
  c.movePosition(QTextCursor::EndOfBlock);
  memo.setTextCursor(c);
  memo.ensureCursorVisible();
}

void type(QPlainTextEdit& memo, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(&memo, &press);
  QCoreApplication::sendEvent(&memo, &release);
}

void BM_KeystrokeInLongScript(benchmark::State& state) {
  app::ScriptEditor editor(nullptr);
  editor.setText(longScript(10000));
  editor.show();
  QPlainTextEdit& memo = *editor.memo();
  caretTo(memo, int(state.range(0)));
  memo.setFocus();
  QCoreApplication::processEvents();
  bool typeLetter = true;
  for (auto _ : state) {
    // A letter, then a backspace: the script stays the same length however long the run.
    if (typeLetter) type(memo, Qt::Key_A, "a");
    else type(memo, Qt::Key_Backspace, "");
    typeLetter = !typeLetter;
    memo.viewport()->repaint();  // the frame the user sees, painted at once
    QCoreApplication::processEvents();
  }
  benchmark::DoNotOptimize(memo.document()->characterCount());
}
BENCHMARK(BM_KeystrokeInLongScript)->ArgName("line")->Arg(0)->Arg(5000)->Arg(9999)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
