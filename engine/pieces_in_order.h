#pragma once

#include <cstddef>
#include <functional>

namespace vesk {

/// Does `work(piece)` for pieces 0 to `pieces` - 1, on the caller's thread and on up to
/// `helpers` threads of its own, and `finish(piece)` for each in the pieces' order on the
/// caller's thread once its work is done. At most `ahead` pieces are done or being done and not
/// finished, so that piece `p` may work in the buffers of `p % ahead`. A helper that the system
/// will not start costs only speed. What a work or a finish throws ends the rest and is thrown
/// here once every helper has stopped; the pieces before a failed work are finished first, as
/// in a loop that failed there, and of several failed works the first piece's failure counts.
void ForEachPieceInOrder(std::size_t pieces, unsigned helpers, std::size_t ahead,
                         const std::function<void(std::size_t)>& work,
                         const std::function<void(std::size_t)>& finish);

}  // namespace vesk
