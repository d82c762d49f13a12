#pragma once
// Whether a model's corrected text is still a faithful version of its input: lengths first,
// then word-frequency similarity, then the most frequent words.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PDFScribe {

struct TextValidator {
    struct ValidationResult {
        bool isValid = false;
        double similarity = 0;
        double lengthRatio = 0;
        std::optional<std::string> reason;  // present exactly when not valid

        static ValidationResult valid(double similarity, double lengthRatio) {
            return {true, similarity, lengthRatio, std::nullopt};
        }
        static ValidationResult invalid(std::string reason, double similarity, double lengthRatio) {
            return {false, similarity, lengthRatio, std::move(reason)};
        }
    };

    double similarityThreshold = 0.85;
    double maxContentLoss = 0.15;  // carried, not used by the check
    std::pair<double, double> lengthRatioRange{0.7, 1.3};

    ValidationResult validate(const std::string& input, const std::string& corrected) const;

    // Lower-cased runs of letters, marks and digits of two or more characters, counted.
    static std::map<std::string, int> wordFrequencies(const std::string& text);
    static double cosineSimilarity(const std::map<std::string, int>& a, const std::map<std::string, int>& b);
    // At most n words, most frequent first (ties by word, so the cut is stable).
    static std::vector<std::string> topWords(const std::map<std::string, int>& frequencies, std::size_t n);
};

}  // namespace PDFScribe
