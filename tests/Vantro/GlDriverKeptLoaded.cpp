// The test program keeps the system's GL driver loaded until it exits.
// Closing a GL context unloads the driver (Mesa's swrast_dri.so and what it
// brought in) while blocks it allocated stay referenced only from its own
// data: LeakSanitizer, which checks at exit, then reports them as leaks of
// an unknown module, which no suppression can name. Kept loaded, they stay
// reachable and any real leak inside the driver keeps its module's name
// (tools/lsan.supp). Every other library is closed as usual.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace
{
bool IsGlDriver(const char* path)
{
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  return std::strstr(name, "_dri.so") || std::strncmp(name, "libgallium", 10) == 0 ||
         std::strncmp(name, "libLLVM", 7) == 0;
}
} // namespace

extern "C" int dlclose(void* handle)
{
  using Close = int (*)(void*);
  static const Close s_Close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && IsGlDriver(map->l_name))
    return 0;
  return s_Close ? s_Close(handle) : 0;
}
