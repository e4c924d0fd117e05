#include "app/language/translate_component.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QWidget>
#include <functional>
#include <optional>
#include <unordered_map>

#include "app/language/translation.h"

namespace app {

namespace {

// The English text last seen on each component, and each control's English hint.
std::unordered_map<const void*, QString>& englishTexts() {
  static std::unordered_map<const void*, QString> m;
  return m;
}
std::unordered_map<const void*, QString>& englishHints() {
  static std::unordered_map<const void*, QString> m;
  return m;
}

// One piece of text on the screen: read it, write it, and the key it is remembered under.
struct TextSlot {
  const void* key;
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

// The texts a widget shows, by its kind: labels, buttons (push, tool, check) and list items.
std::vector<TextSlot> textsOf(QWidget* w) {
  std::vector<TextSlot> found;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    found.push_back({l, [l] { return l->text(); }, [l](const QString& t) { l->setText(t); }});
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    found.push_back({b, [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }});
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem* item = list->item(i);
      found.push_back({item, [item] { return item->text(); }, [item](const QString& t) { item->setText(t); }});
    }
  }
  return found;
}

std::optional<QString> lookup(const QString& english) {
  std::string out;
  if (!lookupTranslation(english.toStdString(), &out)) return std::nullopt;
  return QString::fromStdString(out);
}

// The shown text is remembered as English unless it is the translation of what was remembered:
// the program may have put a new English text on the component since.
void translateSlot(std::unordered_map<const void*, QString>& remembered, const void* key, const QString& shown,
                   const std::function<void(const QString&)>& set) {
  if (shown.isEmpty()) return;
  auto it = remembered.find(key);
  if (it == remembered.end()) {
    it = remembered.emplace(key, shown).first;
  } else if (shown != it->second) {
    const std::optional<QString> old = lookup(it->second);
    if (!old || shown != *old) it->second = shown;
  }
  if (const std::optional<QString> t = lookup(it->second)) set(*t);
}

QList<QWidget*> ownedWidgets(QWidget* root) { return root->findChildren<QWidget*>(); }

}  // namespace

void translateComponent(QWidget* root) {
  if (!root || !hasTranslations()) return;
  for (QWidget* w : ownedWidgets(root)) {
    for (const TextSlot& s : textsOf(w)) translateSlot(englishTexts(), s.key, s.get(), s.set);
    translateSlot(englishHints(), w, w->toolTip(), [w](const QString& t) { w->setToolTip(t); });
  }
}

void revertComponent(QWidget* root) {
  if (!root) return;
  // Only a text that still shows our translation goes back: one the program has written since (a zoom
  // figure, a file name) is newer than the remembered English and stays.
  // A text the program wrote in the language being left, through the translation, goes back to its
  // English too: it would stay behind in every language after it.
  const auto revertSlot = [](std::unordered_map<const void*, QString>& remembered, const void* key,
                             const QString& shown, const std::function<void(const QString&)>& set) {
    const auto it = remembered.find(key);
    if (it != remembered.end()) {
      if (shown == it->second) return;
      if (const std::optional<QString> t = lookup(it->second); t && shown == *t) return set(it->second);
    }
    if (std::string english; !shown.isEmpty() && englishOfShown(shown.toStdString(), &english)) {
      const QString text = QString::fromStdString(english);
      remembered[key] = text;
      set(text);
    }
  };
  for (QWidget* w : ownedWidgets(root)) {
    for (const TextSlot& s : textsOf(w)) revertSlot(englishTexts(), s.key, s.get(), s.set);
    revertSlot(englishHints(), w, w->toolTip(), [w](const QString& t) { w->setToolTip(t); });
  }
}

void forgetComponent(QWidget* root) {
  if (!root) return;
  auto forget = [](const void* key) {
    englishTexts().erase(key);
    englishHints().erase(key);
  };
  for (QWidget* w : ownedWidgets(root)) {
    for (const TextSlot& s : textsOf(w)) forget(s.key);
    forget(w);
  }
  forget(root);
}

}  // namespace app
