// Property lists (".webloc" files) in either format: any bytes, as a download or another system's copy of the
// item folder may bring them.

#include "FuzzSupport.h"
#include "app/engine/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::PropertyList::parse(fuzzsupport::bytes(data, size));
    return 0;
}
