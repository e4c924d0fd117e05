#include "app/script/script_hosting.h"

#include <utility>

#include "app/language/translation.h"
#include "engine/effect_engine.h"
#include "rtl/numbers.h"
#include "script/script_parser.h"

namespace app {

// One run: what it was given and what it hands back.
struct ScriptHosting::Run {
  std::vector<script::Command> commands;
  script::ScriptContext context;
  gfx::ImageRef sourceAtStart, resultAtStart;
  gfx::ImageRef result, resultSource;
  std::string error;
  bool batch = false;
  std::function<void(bool, const std::string&)> done;
};

ScriptHosting::ScriptHosting(engine::Session& session, effects::EffectTable effects)
    : session_(session), effects_(effects) {}

ScriptHosting::~ScriptHosting() = default;

bool ScriptHosting::running() const { return session_.run.holds(engine::RunKind::Script); }

void ScriptHosting::tellEditor(const std::string& error) {
  // Also when hidden: an editor left in its running state could neither run nor close again.
  if (editor_) editor_->finishRun(error);
}

bool ScriptHosting::runOnCurrentImage(const std::string& text) {
  const engine::Document& doc = session_.document;
  if (!doc.result || !doc.source) {
    tellEditor("No image loaded");
    return false;
  }
  if (running()) {
    tellEditor("A script is already running");
    return false;
  }
  // A batch between two files, a final run, a stroke, a frame or an enhancement holds the document:
  // the script's result would be taken for theirs, or theirs would overwrite it.
  if (const std::string holder = documentHolder(); !holder.empty()) {
    tellEditor(engine::busyMessage(holder));
    return false;
  }
  script::ParseResult parsed = script::parseScriptText(text, script::userDecimalSeparator(), effects_);
  if (!parsed.ok()) {
    tellEditor(parsed.errors.front());
    return false;
  }
  auto run = std::make_shared<Run>();
  run->commands = std::move(parsed.commands);
  if (!start(run)) {
    // Refused by a run that came first, or no thread could start (the engine has said so).
    if (const std::string holder = documentHolder(); !holder.empty()) tellEditor(engine::busyMessage(holder));
    return false;
  }
  return true;
}

std::string ScriptHosting::documentHolder() const {
  const std::optional<engine::RunClaim> holder = session_.run.holder();
  return holder ? session_.observer().runName(*holder) : std::string();
}

bool ScriptHosting::runForBatch(const std::vector<script::Command>& commands,
                                std::function<void(bool, const std::string&)> done, uint64_t batch) {
  const engine::Document& doc = session_.document;
  if (!doc.result || !doc.source || running()) return false;
  auto run = std::make_shared<Run>();
  run->commands = commands;
  run->batch = true;
  run->done = std::move(done);
  return start(run, batch);
}

bool ScriptHosting::start(std::shared_ptr<Run> run, uint64_t within) {
  engine::Session* s = &session_;
  run->context = script::buildScriptContext(*s);
  run->sourceAtStart = s->document.source;
  run->resultAtStart = s->document.result;
  const rtl::CallOwnerRef owner(owner_);
  const bool withProgress = !run->batch;
  auto work = [this, s, run, owner, withProgress](const engine::RunReporter&) {
    script::ScriptEngine engine(*s);
    if (withProgress)
      engine.onProgress = [this, owner](int step, int total, const std::string& label) {
        rtl::synchronize(owner, [this, step, total, &label] {
          if (editor_ && editor_->editorVisible()) editor_->updateProgress(step, total, label);
        });
      };
    engine.onCancel = [flags = s->run.flags()] { return flags->cancel.load(); };
    run->result = engine.run(run->commands, run->sourceAtStart, run->resultAtStart, run->context, run->error);
    run->resultSource = engine.resultSourceImage();
  };
  auto finished = [this, s, run, owner](const engine::TaskEnd& end) {
    if (!owner.alive()) return;
    // The interpreter says its own failures; one from outside it (the engine has said it too) still
    // ends the run as failed, not as done or cancelled.
    if (end.failed() && run->error.empty())
      run->error = engine::unexpectedFaultMessage(s->observer().runName(kScriptClaim));
    finish(*run, end.cancelled());
  };
  return engine::EffectEngine::instance().startTask(*s, kScriptClaim, std::move(work), std::move(finished), within);
}

void ScriptHosting::finish(Run& run, bool cancelled) {
  engine::Document& doc = session_.document;
  // An Esc that came after the last command still counts: nothing is installed.
  if (cancelled && run.error.empty()) run.error = script::kCancelledByUser;
  const bool installed = run.result && run.error.empty();
  if (installed) {
    doc.result = run.result;
    if (run.resultSource) doc.source = run.resultSource;
    if (!run.batch) doc.history.save(doc.result, doc.source);
  } else {
    // The script's canvas changes and partial pictures are taken back with it.
    doc.result = run.resultAtStart;
    doc.source = run.sourceAtStart;
  }
  if (onDocumentChanged) onDocumentChanged();
  if (!run.batch) tellEditor(run.error);
  if (run.done) run.done(installed, run.error);
}

}  // namespace app
