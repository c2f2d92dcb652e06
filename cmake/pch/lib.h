// Precompiled for every library source: the standard headers most files
// include. Nothing of our own goes here, so editing a project header never
// rebuilds it. Measured: each file pays for loading the whole precompiled
// state, so a header only a few files use (nlohmann-json, fmt, ImGui) costs
// the others more than it saves those few.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
