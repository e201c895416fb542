#include "tools/gmcontent/GMScripts.h"

namespace gmcontent
{

std::vector<MultiScriptSource> GMMultiScripts(const GMContentNames& /*names*/)
{
    return {};
}

} // namespace gmcontent
