// The window's side of scripts: what a run is given, running it on a worker thread under the
// session's busy claim, passing progress and cancel, and installing its result as one undo step.
// No widgets: the editor is reached through ScriptEditorLink.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/effect_table.h"
#include "engine/session.h"
#include "rtl/main_thread.h"
#include "script/script_command.h"
#include "script/script_engine.h"

namespace app {

// The names the busy message gives a script run and a batch, and their busy claims.
inline constexpr const char* kScriptRunName = "Script";
inline constexpr engine::RunClaim kScriptClaim{engine::RunKind::Script, kScriptRunName};
inline constexpr const char* kBatchRunName = "Batch processing";
inline constexpr engine::RunClaim kBatchClaim{engine::RunKind::Batch, kBatchRunName};

// What the hosting needs of the script editor window.
class ScriptEditorLink {
public:
  virtual ~ScriptEditorLink() = default;
  virtual bool editorVisible() const = 0;
  // "Step i/n: label".
  virtual void updateProgress(int step, int total, const std::string& label) = 0;
  // Back to idle, with the run's error ("" on success).
  virtual void finishRun(const std::string& error) = 0;
};

class ScriptHosting {
public:
  // Scripts name effects by number in `effects`.
  explicit ScriptHosting(engine::Session& session, effects::EffectTable effects = effects::allEffects());
  ~ScriptHosting();
  ScriptHosting(const ScriptHosting&) = delete;
  ScriptHosting& operator=(const ScriptHosting&) = delete;

  // The editor that started runs and hears how they end (null: none).
  void setEditor(ScriptEditorLink* editor) { editor_ = editor; }
  // Called after a result was installed or the document was put back: redraw the view.
  std::function<void()> onDocumentChanged;

  // Main thread: parses the text and runs it on the document's pictures. The editor always hears how
  // the request ended: a refusal or parse error at once, a run when it is over. False when nothing started.
  bool runOnCurrentImage(const std::string& text);

  // Main thread: runs parsed commands on the document's pictures for a batch: no progress, no undo
  // step; `done(installed, error)` follows on the main thread once the run is over, with the run's
  // error ("" when installed). The run goes inside the claim `batch` holds.
  bool runForBatch(const std::vector<script::Command>& commands,
                   std::function<void(bool installed, const std::string& error)> done, uint64_t batch);

  bool running() const;
  // The name, in the busy message, of the run that holds the document now; empty when none does.
  std::string documentHolder() const;

private:
  struct Run;
  bool start(std::shared_ptr<Run> run, uint64_t within = 0);
  void finish(Run& run, bool cancelled);
  void tellEditor(const std::string& error);

  engine::Session& session_;
  effects::EffectTable effects_;
  ScriptEditorLink* editor_ = nullptr;
  rtl::CallOwner owner_;  // last: progress calls still pending are dropped before the rest goes
};

}  // namespace app
