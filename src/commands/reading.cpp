/*
 * Runs the reading-record commands and the speech commands. The first group works under the
 * database lock through repo::reading and answers JSON or null. The second takes its options from
 * the environment, touches no database and so takes no lock; the synthesizers hand back raw audio
 * with its MIME type instead of JSON.
 */
#include "reading.h"

#include <exception>

#include "../repo/reading.h"
#include "../tts/system.h"
#include "../tts/web_speech.h"

namespace app_lib::commands {
namespace {

// Runs operating-system work that blocks. The dispatcher already runs these commands on the
// blocking pool; what is left here is turning a failure of the task itself into a speech
// error. An error the work returns passes through unchanged.
template <typename Work>
auto run_blocking(Work work) -> decltype(work()) {
  // The return type is that of `work`, so `work` must return a Result, into which the speech
  // errors below can convert. It runs on the calling thread and is finished when this returns.
  try {
    return work();
  } catch (const std::exception& e) {
    return AppError::speech(std::string("speech task failed: ") + e.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no what() to quote, hence the fixed text.
    return AppError::speech("speech task failed: unknown error");
  }
}

}  // namespace

Result<Output> record_reading_session(Call& call) {
  // The braces fill SessionInput by position, so this order must follow the struct's declaration.
  // Four of the values are integers in a row, and the compiler would not notice two of them
  // swapped.
  const repo::reading::SessionInput input{
      call.args.str("documentId"),     call.args.integer("startedAt"),
      call.args.integer("endedAt"),    call.args.integer("activeMs"),
      call.args.integer("listenedMs"), call.args.number("pagesRead")};
  DbGuard db = call.ctx.app.lock();
  APP_TRY(repo::reading::record_session(db.conn(), input));
  return Output(nullptr);
}

Result<Output> reading_activity(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const repo::reading::ActivityReport report,
             repo::reading::activity(db.conn(), call.args.integer("dayOffsetMs"),
                                     call.args.integer("fromDay"), call.args.integer("toDay")));
  return Output(repo::reading::to_json(report));
}

Result<Output> reading_day_detail(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_ASSIGN(const repo::reading::DayDetail detail,
             repo::reading::day_detail(db.conn(), call.args.integer("dayOffsetMs"),
                                       call.args.integer("day")));
  return Output(repo::reading::to_json(detail));
}

Result<Output> update_reading_position(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(repo::reading::update_position(db.conn(), call.args.str("id"), call.args.str("anchor"),
                                         call.args.str("notebookId")));
  return Output(nullptr);
}

Result<Output> reset_reading_progress(Call& call) {
  DbGuard db = call.ctx.app.lock();
  APP_TRY(repo::reading::reset_progress(db.conn(), call.args.str("id")));
  return Output(nullptr);
}

Result<Output> list_system_voices(Call&) {
  const auto options = tts_system::Options::from_environment();
  APP_ASSIGN(const std::vector<tts_system::SystemVoice> voices,
             run_blocking([&] { return tts_system::list_voices(options); }));
  return Output(json_list(voices));
}

Result<Output> synthesize_system_speech(Call& call) {
  const auto options = tts_system::Options::from_environment();
  // Capturing by reference is fine here because run_blocking calls the lambda before it returns,
  // while `options` and `call` still exist.
  APP_ASSIGN(std::string wav, run_blocking([&] {
               return tts_system::synthesize(options, call.args.str("text"), call.args.str("voice"),
                                             call.args.float32("rate"));
             }));
  return Output::raw(std::move(wav), "audio/wav");
}

Result<Output> synthesize_speech(Call& call) {
  // This call goes without run_blocking: the registry lists the command as async, not blocking,
  // and only an error returned in the Result is passed on from here.
  APP_ASSIGN(std::string mp3, tts::google_tts(tts::WebSpeechOptions::from_environment(),
                                              call.args.str("text"), call.args.str("language")));
  return Output::raw(std::move(mp3), "audio/mpeg");
}

}  // namespace app_lib::commands
