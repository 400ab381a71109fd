#include "engine/line_batch.h"

#include <algorithm>
#include <functional>

#include "engine/form_hash.h"

namespace vesk {
namespace {

constexpr std::size_t kMaxLines = 16 * 1024;
constexpr std::size_t kMaxBytes = 1024 * 1024;

bool ViewsInto(std::string_view part, std::string_view whole) {
    const std::less_equal<const char*> notAfter;
    return notAfter(whole.data(), part.data()) &&
           notAfter(part.data() + part.size(), whole.data() + whole.size());
}

}  // namespace

void LineBatch::Fill(CLineReader& reader) {
    m_reachedEnd = false;
    m_bytes.clear();
    m_ends.clear();
    m_warnings.clear();
    m_readError = nullptr;
    m_workError = nullptr;
    reader.SetWarningHandler([this](const std::string& title, const std::string& text) {
        m_warnings.push_back({m_ends.size(), title, text});
    });
    try {
        while (m_ends.size() < kMaxLines && Bytes() < kMaxBytes) {
            if (reader.AppendLine(m_bytes) == 0) {
                m_reachedEnd = true;
                break;
            }
            m_ends.push_back(m_bytes.size());
            m_bytes.push_back('\n');
        }
    } catch (...) {
        m_readError = std::current_exception();
    }
    reader.SetWarningHandler({});
    m_forms.resize(m_ends.size());
    m_hashes.resize(m_ends.size());
    m_partOfLine.resize(m_ends.size());
    if (m_changedForms.size() < m_ends.size()) {
        m_changedForms.resize(m_ends.size());
    }
}

void LineBatch::ComputeForms(const RuleSet& rules) {
    RuleSet::Scratch scratch;
    const unsigned parts = std::max(Parts(), 1u);
    for (std::size_t index = 0; index < Size(); ++index) {
        const std::string_view line = Line(index);
        std::string_view form = rules.Normalise(line, scratch);
        if (!ViewsInto(form, line)) {
            m_changedForms[index].assign(form);  // the scratch buffer is reused by the next line
            form = m_changedForms[index];
        }
        m_forms[index] = form;
        m_hashes[index] = HashForm(form);
        m_partOfLine[index] = static_cast<std::uint8_t>(PartOfHash(m_hashes[index], parts));
    }
}

void LineBatch::RethrowWorkError() const {
    if (m_workError) {
        std::rethrow_exception(m_workError);
    }
}

void LineBatch::RethrowReadError() const {
    if (m_readError) {
        std::rethrow_exception(m_readError);
    }
}

}  // namespace vesk
