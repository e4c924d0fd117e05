/*
 * Loads the language tables from the program's resources, exports them, and shows the menu that
 * picks a language. Both languageTable and exportLanguages read through rawTable, which holds each
 * table to the English line count; only languageTable then turns the written "\n" into real
 * breaks. Overrides sit in one shared map that is consulted before the resources. The menu keeps
 * one label per language in the order of languages(), so a row's position is the index handed to
 * onChoose.
 */
#include "app/language/language_menu.h"

#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <map>

#include "app/controls/panel_controls.h"
#include "app/language/translation.h"

// Resources of a static library must be registered by hand.
static void initLanguageResources() {
  // The static makes the registration run once. The function stands outside the namespace because
  // Q_INIT_RESOURCE declares a global symbol and does not work inside one.
  static const bool kDone = [] {
    Q_INIT_RESOURCE(languages);
    return true;
  }();
  (void)kDone;
}

namespace app {

namespace {

std::map<std::string, std::vector<std::string>>& overrides() {
  static std::map<std::string, std::vector<std::string>> m;
  return m;
}

// An override is checked for its line count only, and one of the wrong length gives nothing rather
// than falling back to the resource. An `expectedLines` of 0 accepts any length.
std::optional<std::vector<std::string>> builtInTable(const std::string& code, size_t expectedLines) {
  if (auto it = overrides().find(code); it != overrides().end()) {
    if (expectedLines != 0 && it->second.size() != expectedLines) return std::nullopt;
    return it->second;
  }
  initLanguageResources();
  QFile file(QString(":/languages/%1.txt").arg(QString::fromStdString(code)));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return readLanguageTable(std::string_view(bytes.constData(), size_t(bytes.size())), expectedLines);
}

// A table line may hold a line break, written "\n" so that every text stays on one line.
std::string withLineBreaks(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // Only a backslash directly before 'n' is replaced, and both characters are consumed; any
    // other backslash, also one at the end of the line, is copied as it stands.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// English is read first even for another language, since its size is the count the other must
// match. Without English no table loads.
std::optional<std::vector<std::string>> rawTable(const std::string& code) {
  const auto english = builtInTable("en", 0);
  if (!english) return std::nullopt;
  if (code == "en") return english;
  return builtInTable(code, english->size());
}

}  // namespace

std::optional<std::vector<std::string>> languageTable(const std::string& code) {
  auto lines = rawTable(code);
  if (!lines) return std::nullopt;
  // Done after the count check and within each entry, so a break never shifts the line numbers
  // shared with English.
  for (std::string& line : *lines) line = withLineBreaks(line);
  return lines;
}

// Takes effect at the next read; tables already returned are copies. Overriding "en" also changes
// the line count that every other language is held to.
void setLanguageTableOverride(const std::string& code, std::vector<std::string> lines) {
  if (lines.empty()) overrides().erase(code);
  else overrides()[code] = std::move(lines);
}

QString exportLanguages(const std::filesystem::path& programFolder) {
  const auto folder = findLanguagesFolder(programFolder);
  if (!folder) return {};
  std::array<std::vector<std::string>, kLanguageCount> tables;
  // All tables are collected before the first file is written, so one that fails to load leaves
  // the folder untouched.
  for (int i = 0; i < kLanguageCount; ++i) {
    auto lines = rawTable(languages()[size_t(i)].code);
    // Written as they are built in; a table that cannot be read is not written half or empty.
    if (!lines)
      return QString::fromStdString(translate("Error exporting languages: ")) +
             QString::fromStdString(std::string(languages()[size_t(i)].fileName));
    tables[size_t(i)] = std::move(*lines);
  }
  std::string error;
  if (!exportLanguageTables(*folder, tables, &error))
    return QString::fromStdString(translate("Error exporting languages: ")) + QString::fromStdString(error);
  return "All 14 language files exported to:\r\n" + QString::fromStdString(folder->string());
}

LanguageMenu::LanguageMenu(QWidget* window) : QWidget(window) {
  setObjectName("LanguageMenu");
  setFixedSize(kWidth, kHeight);
  // Offset 4 at 45 degrees, softness 0.4, half-opaque black.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  // 4 × cos 45° is about 2.83 in each direction.
  shadow->setOffset(2.83, 2.83);
  shadow->setBlurRadius(12);
  shadow->setColor(QColor(0, 0, 0, 128));
  setGraphicsEffect(shadow);
  for (int i = 0; i < kLanguageCount; ++i) {
    auto* label = new QLabel(QString::fromUtf8(languages()[size_t(i)].menuText), this);
    label->setObjectName(QString("language:") + languages()[size_t(i)].code);
    // Rows are 25 pixels apart; the last, index 13, starts at 330 and ends at 352, inside kHeight.
    // Another language needs a taller menu.
    label->setGeometry(15, 25 * i + 5, 130, 22);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet("color: #D5D5D5; font-size: 16px;");
    label->setAttribute(Qt::WA_Hover);
    label->installEventFilter(this);
    rows_[size_t(i)] = label;
  }
  // A child that is not explicitly hidden would appear together with its window.
  hide();
}

void LanguageMenu::toggleAt(int rowRight, int rowTop) {
  if (isVisible()) {
    hide();
    return;
  }
  const int clientHeight = parentWidget() ? parentWidget()->height() : kHeight;
  move(rowRight + 5, languageMenuTop(rowTop, kHeight, clientHeight));
  // Restyled at each opening: the language may have changed since, and a row hidden under the
  // pointer may still have its hover colour.
  for (size_t i = 0; i < rows_.size(); ++i) styleRow(i, false);
  show();
  raise();
}

void LanguageMenu::styleRow(size_t row, bool hovered) {
  // The language in use stands out in the accent colour, as the chosen effect does in its list.
  const bool current = int(row) == languageIndex(currentLanguage());
  // Hover wins over the accent colour, but the language in use keeps its heavier weight.
  const char* color = hovered ? "#FFFFFF" : current ? "#61B9D2" : "#D5D5D5";
  rows_[row]->setStyleSheet(QString("color: %1; font-size: 16px;%2").arg(color, current ? " font-weight: 600;" : ""));
}

void LanguageMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x54, 0x5F, 0x72), 2));
  p.setBrush(QColor(0x31, 0x41, 0x58));
  // The 2-pixel pen is centred on the outline, so the 1-pixel inset keeps the border from being
  // clipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

bool LanguageMenu::eventFilter(QObject* watched, QEvent* event) {
  auto* label = qobject_cast<QLabel*>(watched);
  const auto it = std::find(rows_.begin(), rows_.end(), label);
  // The null test matters on its own: a watched object that is no label casts to null, which would
  // match a row not yet filled.
  if (!label || it == rows_.end()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter: styleRow(size_t(it - rows_.begin()), true); break;
    case QEvent::Leave: styleRow(size_t(it - rows_.begin()), false); break;
    case QEvent::MouseButtonPress: return true;  // the row acts on the release; the window behind sees nothing
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      // The release goes to the row that took the press even when the pointer has left it, so
      // dragging off before letting go cancels the choice.
      if (e->button() == Qt::LeftButton && label->rect().contains(e->position().toPoint()))
        runGuarded("LanguageMenu::eventFilter", [&] {
          if (onChoose) onChoose(int(it - rows_.begin()));
        });
      return true;
    }
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
