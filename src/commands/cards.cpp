#include "cards.h"

#include "../fs.h"
#include "../ids.h"

namespace app_lib::commands {

Result<Output> save_excerpt_image(Call& call) {
  const auto dir = call.ctx.app.data_dir() / "images";
  APP_TRY(fs::create_dirs(dir));
  const std::string name = new_id() + ".png";
  const auto& png = call.args.bytes("png");
  APP_TRY(fs::write_file(dir / name,
                         std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  return Output(Json(name));
}

}  // namespace app_lib::commands
