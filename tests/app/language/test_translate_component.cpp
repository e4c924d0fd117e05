// Captions of a live window put into another language and back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/language/translate_component.h"
#include "app/language/translation.h"

using namespace app;

namespace {

// The translation table and the current language are shared by the whole process, so each test
// must hand them back cleared and in English.
class TranslateComponentTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so they are
    // static and outlive this function.
    static int argc = 1;
    static char name[] = "test_translate_component";
    static char* argv[] = {name, nullptr};
    // Widgets need an application object to exist first, and a process may hold just one, so an
    // existing one is reused.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void TearDown() override {
    clearTranslations();
    setCurrentLanguage("en");
  }
};

TEST_F(TranslateComponentTest, TranslatesRevertsAndFollowsNewEnglishTexts) {
  QWidget root;
  auto* label = new QLabel("Erase background", &root);
  auto* button = new QPushButton("Apply effect", &root);
  button->setToolTip("Open image");
  auto* list = new QListWidget(&root);
  list->addItem("Watercolor");

  translateComponent(&root);  // empty table: nothing is remembered
  revertComponent(&root);
  EXPECT_EQ(label->text(), "Erase background");

  setCurrentLanguage("de");
  // Keys and translations pair up by position. The last pair matches no widget yet; it serves the
  // label's later text.
  buildTranslations({"Erase background", "Apply effect", "Open image", "Watercolor", "Draw shape contours"},
                    {"Hintergrund löschen", "Anwenden", "Bild öffnen", "Aquarell", "Konturen"});
  translateComponent(&root);
  translateComponent(&root);  // twice changes nothing: the remembered texts stay English
  EXPECT_EQ(label->text(), QString("Hintergrund löschen"));
  EXPECT_EQ(button->text(), "Anwenden");
  EXPECT_EQ(button->toolTip(), QString("Bild öffnen"));
  EXPECT_EQ(list->item(0)->text(), "Aquarell");

  // The label showed "Hintergrund löschen" with "Erase background" remembered. The new text must
  // replace that memory, or the revert below would bring back "Erase background".
  label->setText("Draw shape contours");  // the program put a new English text on it
  translateComponent(&root);
  EXPECT_EQ(label->text(), "Konturen");

  revertComponent(&root);
  EXPECT_EQ(label->text(), "Draw shape contours");
  EXPECT_EQ(button->text(), "Apply effect");
  EXPECT_EQ(button->toolTip(), "Open image");
  EXPECT_EQ(list->item(0)->text(), "Watercolor");

  forgetComponent(&root);
  // This is the button's earlier translation, so a leftover memory would show itself by turning it
  // back into "Apply effect".
  button->setText("Anwenden");
  revertComponent(&root);  // nothing remembered any more
  EXPECT_EQ(button->text(), "Anwenden");
}

TEST_F(TranslateComponentTest, RevertLeavesATextTheProgramWroteSinceTheTranslation) {
  QWidget root;
  auto* caption = new QLabel("Apply effect", &root);
  // This text has no entry in the table, yet the walk still meets it.
  auto* zoom = new QLabel("100%", &root);
  buildTranslations({"Apply effect"}, {"Anwenden"});
  translateComponent(&root);
  zoom->setText("50%");  // the figure changes while the other language is shown
  revertComponent(&root);
  EXPECT_EQ(caption->text(), "Apply effect");
  EXPECT_EQ(zoom->text(), "50%") << "not the stale text seen at the translation";
  forgetComponent(&root);
}

}  // namespace
