// List order.
#include "app/archive/ListOrder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "coding/FilterSelector.h"

namespace lumox {

int32_t listOrderKey(int32_t fileType, const TextContext& text) {
    return (524271 - 16 * text.selectedDictionary - 128 * fileType - text.selectedShortDictionary) *
               2048 -
           text.wrtOptions;
}

std::vector<std::string> orderForList(RunContext& run, const std::vector<std::string>& names) {
    std::vector<std::pair<int32_t, std::size_t>> keys;
    keys.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        run.fileType = examineFile(run, names[i].c_str());
        keys.emplace_back(listOrderKey(run.fileType, run.text), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ordered;
    ordered.reserve(names.size());
    for (const auto& [key, index] : keys) ordered.push_back(names[index]);
    return ordered;
}

}  // namespace lumox
