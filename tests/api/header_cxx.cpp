// The header as a C++ program sees it: its declarations in extern "C".
#include <vudir/vwhost.h>

#include <type_traits>

static_assert(std::is_same_v<decltype(&vwhost_convert_path),
                             vwhost_status (*)(vwhost_filter*, const char*, const vwhost_options*,
                                               vwhost_write_fn, void*, vwhost_result*)>);
static_assert(VWHOST_OK == 0);

int VwhostHeaderIsCxx() {
  return static_cast<int>(sizeof(vwhost_result));
}
