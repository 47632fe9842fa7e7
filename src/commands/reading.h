#pragma once

#include "handler.h"

namespace app_lib::commands {

// Reading sessions, positions and daily activity.
Result<Output> record_reading_session(Call& call);
Result<Output> reading_activity(Call& call);
Result<Output> reading_day_detail(Call& call);
Result<Output> update_reading_position(Call& call);
Result<Output> reset_reading_progress(Call& call);

// Speech: the system's voices (on the blocking pool) and the web speech service.
Result<Output> list_system_voices(Call& call);
Result<Output> synthesize_system_speech(Call& call);
Result<Output> synthesize_speech(Call& call);

}  // namespace app_lib::commands
