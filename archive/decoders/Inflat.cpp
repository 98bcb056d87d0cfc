// Placeholder until this decoder lands: the method is refused as unsupported.
#include "archive/decoders/Decoders.h"

namespace orv {

void Inflate(ExtractContext& ctx) { ctx.host.RaiseError(25301); }  // "Unsupported compression method"

}  // namespace orv
