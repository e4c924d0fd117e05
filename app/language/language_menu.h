// The interface languages as the window uses them: the built-in tables (one text file per language,
// compiled into the program), the language menu that the main menu's "Language" row opens, and the
// export of the tables to the "Languages" folder.
#pragma once
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/language/language_tables.h"

class QLabel;

namespace app {

// A language's table, line-aligned with the English one, its "\n" written as line breaks; nothing when
// the built-in table is missing or unreadable (then the language shows English, never half a table).
std::optional<std::vector<std::string>> languageTable(const std::string& code);
// Replaces a built-in table (a test's small table); an empty list puts the built-in one back.
void setLanguageTableOverride(const std::string& code, std::vector<std::string> lines);

// Writes the 14 tables into the first "Languages" folder in or above `programFolder`. The message to
// show: where they went, why they could not be written, or nothing when there is no such folder.
QString exportLanguages(const std::filesystem::path& programFolder);

class LanguageMenu : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWidth = 160, kHeight = 365;

  explicit LanguageMenu(QWidget* window);
  // Shown beside a menu row whose top is at `rowTop` and right edge at `rowRight` (window coordinates),
  // moved up when it would reach the window's bottom; hidden when it was shown.
  void toggleAt(int rowRight, int rowTop);
  // The row of a language, by its menu index.
  QLabel* row(int index) const { return rows_[size_t(index)]; }
  // A row released with the left button: the language's menu index.
  std::function<void(int)> onChoose;

protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void styleRow(size_t row, bool hovered);

  std::array<QLabel*, kLanguageCount> rows_{};
};

}  // namespace app
