// List order.
#include "app/archive/ListOrder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace lumox {

int32_t listOrderKey(int32_t fileType, const TextDetection& keyed) {
    return (524271 - 16 * keyed.selectedDictionary - 128 * fileType -
            keyed.selectedShortDictionary) *
               2048 -
           keyed.wrtOptions;
}

std::vector<PlannedFile> orderForList(TextContext& text, const std::vector<std::string>& names) {
    std::vector<PlannedFile> planned;
    planned.reserve(names.size());
    std::vector<std::pair<int32_t, std::size_t>> keys;
    keys.reserve(names.size());
    // A file that is not detected (an executable) is keyed with the choices of the text examined
    // before it, or with none chosen (all 0) before the first: the order lumox has always given.
    TextDetection keyed;
    keyed.selectedDictionary = 0;
    keyed.selectedShortDictionary = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        FilePlan plan = examineFile(text, names[i].c_str());
        if (isTextType(plan.fileType)) keyed = plan.text;
        keys.emplace_back(listOrderKey(plan.fileType, keyed), i);
        planned.push_back({names[i], std::move(plan)});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PlannedFile> ordered;
    ordered.reserve(names.size());
    for (const auto& [key, index] : keys) ordered.push_back(std::move(planned[index]));
    return ordered;
}

}  // namespace lumox
