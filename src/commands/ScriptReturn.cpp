/*
 * Splits one value's text into pieces and moves them to the end of the caller's list, keeping
 * earlier entries.
 */
#include "commands/ScriptReturn.h"

#include "text/StringUtils.h"

#include <iterator>
#include <string>
#include <vector>

namespace script_return_detail {

const std::vector<std::string>& return_separators()
{
    // Built once, on the first call, so later splits reuse it.
    static const std::vector<std::string> separators = make_string_vector(", ", "; ");
    return separators;
}

void append_pieces(std::vector<std::string>& list, const std::string& text)
{
    std::vector<std::string> pieces = SplitText(text, return_separators());
    list.insert(list.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
}

} // namespace script_return_detail
