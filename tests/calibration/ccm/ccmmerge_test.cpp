// The CCM merge over records: the orders, names, gains and curves of its examples, the refusals
// (six matrices of one light, selection vectors of another length), lights without a matrix or
// with a name too long for the records, and a missing white-balance row.
#include "ccmmerge.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The zero fill leaves the coefficients after the first at 0 and closes the strings. The 9 in the
// first coefficient matches no value the tests pass to matrix(), so a record read from the IQ file
// can be told from a calibrated one.
CcmMatrixEntry iq_matrix(const char *name, const char *illumination, float saturation)
{
    CcmMatrixEntry m;
    std::memset(&m, 0, sizeof m);
    std::strcpy(m.name, name);
    std::strcpy(m.illumination, illumination);
    m.saturation = saturation;
    m.ccMatrix[0] = 9.0f;
    return m;
}

// The gain and sat curves here differ in every place from the default curves the merge writes (1,
// 4, 8, 16 and 100, 100, 90, 50). A test can therefore see from a single element whether the curve
// was kept or replaced. The matrix name "old" must likewise be gone after a merge, because the
// list of used matrices is built anew.
CcmIlluminantEntry iq_illuminant(const char *name, float r, float b)
{
    CcmIlluminantEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, name);
    e.awbGain[0] = r;
    e.awbGain[1] = b;
    const float gains[4] = {2, 3, 5, 7}, sat[4] = {99, 98, 97, 96};
    std::memcpy(e.gains, gains, sizeof gains);
    std::memcpy(e.sat, sat, sizeof sat);
    e.matrixUsedCount = 1;
    std::strcpy(e.matrixUsed[0], "old");
    return e;
}

// Returns v times the identity, so the diagonal elements 0, 4 and 8 of the row-major record hold
// v.
cv::Mat matrix(float v)
{
    return (cv::Mat_<float>(3, 3) << v, 0, 0, 0, v, 0, 0, 0, v);
}

QStringList names(const QVector<CcmMatrixEntry> &list)
{
    QStringList out;
    for (const CcmMatrixEntry &m : list)
        out << QString::fromLatin1(m.name);
    return out;
}

// Reads just the first matrixUsedCount slots; whatever lies in the slots behind them is not
// compared.
QStringList used(const CcmIlluminantEntry &e)
{
    QStringList out;
    for (int i = 0; i < e.matrixUsedCount; ++i)
        out << QString::fromLatin1(e.matrixUsed[i]);
    return out;
}

TEST(CcmMerge, NewLightsOnlyInResultOrder)
{
    // The saturation is left at its default, which the expected names and the saturation check
    // show to be 100.
    CcmMergeInput in;
    in.resultLights = QStringList{"A", "D65"};
    in.calibChoose = {true, true};
    in.matrices = {{"A", matrix(1)}, {"D65", matrix(2)}};
    // Only A gets a white-balance row. Of its three values the first and the last go into awbGain,
    // so 2, 1, 0.5 becomes 2 and 0.5.
    in.wbGains = {{"A", (cv::Mat_<float>(1, 3) << 2.0f, 1.0f, 0.5f)}};
    CcmMergeOutput out;
    ASSERT_EQ(ccm_merge(in, out), CcmMergeStatus::Merged);
    EXPECT_EQ(names(out.matrices), (QStringList{"A_100", "D65_100"}));
    EXPECT_STREQ(out.matrices[1].illumination, "D65");
    // Element 4 is the centre of the 3 x 3 matrix, so 2 proves that D65 got its own matrix and not
    // that of A.
    EXPECT_EQ(out.matrices[1].ccMatrix[4], 2.0f);
    EXPECT_EQ(out.matrices[1].saturation, 100.0f);
    ASSERT_EQ(out.illuminants.size(), 2);
    EXPECT_STREQ(out.illuminants[0].name, "A");
    EXPECT_EQ(used(out.illuminants[0]), QStringList{"A_100"});
    EXPECT_EQ(out.illuminants[0].awbGain[0], 2.0f);
    EXPECT_EQ(out.illuminants[0].awbGain[1], 0.5f);
    // a light without a white-balance row gets 1, 1
    EXPECT_EQ(out.illuminants[1].awbGain[0], 1.0f);
    EXPECT_EQ(out.illuminants[1].awbGain[1], 1.0f);
    const float gains[4] = {1, 4, 8, 16}, sat[4] = {100, 100, 90, 50};
    // The bytes can be compared directly, since these small whole numbers have exact float values.
    EXPECT_EQ(std::memcmp(out.illuminants[1].gains, gains, sizeof gains), 0);
    EXPECT_EQ(std::memcmp(out.illuminants[1].sat, sat, sizeof sat), 0);
}

TEST(CcmMerge, KeptMatricesGroupWithTheirLightAndIqIlluminantsStay)
{
    CcmMergeInput in;
    // The light of the calibrated result comes first here and another light follows it, so the
    // test can tell insertion beside the kept matrix from plain appending.
    in.iqMatrices = {iq_matrix("D65_100", "D65", 100), iq_matrix("TL84_100", "TL84", 100),
                     iq_matrix("A_97", "A", 97.5f)};
    in.xmlChoose = {true, true, false};
    in.resultLights = QStringList{"D65"};
    in.calibChoose = {true};
    // With 90 the new matrix is named D65_90 and stays distinct from the kept D65_100.
    in.saturation = 90;
    in.matrices = {{"D65", matrix(1)}};
    in.wbGains = {{"D65", (cv::Mat_<float>(1, 3) << 1.5f, 1.0f, 2.0f)}};
    // The 9, 9 of D65 must give way to the calibrated 1.5 and 2, while TL84 has no new result and
    // must keep 1.25 and 0.75.
    in.iqIlluminants = {iq_illuminant("D65", 9, 9), iq_illuminant("TL84", 1.25f, 0.75f), iq_illuminant("A", 3, 3)};
    CcmMergeOutput out;
    ASSERT_EQ(ccm_merge(in, out), CcmMergeStatus::Merged);
    // D65_90 stands directly after D65_100, ahead of TL84_100. A_97 is missing because its choice
    // is false, and its illuminant goes with it.
    EXPECT_EQ(names(out.matrices), (QStringList{"D65_100", "D65_90", "TL84_100"}));
    ASSERT_EQ(out.illuminants.size(), 2);
    EXPECT_STREQ(out.illuminants[0].name, "D65");
    EXPECT_EQ(used(out.illuminants[0]), (QStringList{"D65_100", "D65_90"}));
    EXPECT_EQ(out.illuminants[0].awbGain[0], 1.5f);
    // The second default gain is 4 where the IQ record had 3: a recalibrated light gets the
    // default curve, not just new white-balance gains.
    EXPECT_EQ(out.illuminants[0].gains[1], 4.0f);
    EXPECT_STREQ(out.illuminants[1].name, "TL84");
    EXPECT_EQ(used(out.illuminants[1]), QStringList{"TL84_100"});
    EXPECT_EQ(out.illuminants[1].awbGain[0], 1.25f);
    EXPECT_EQ(out.illuminants[1].awbGain[1], 0.75f);
    EXPECT_EQ(out.illuminants[1].gains[3], 7.0f); // the curve as read
    EXPECT_EQ(out.matrixUsed.value("TL84"), QStringList{"TL84_100"});
}

TEST(CcmMerge, SaturationTextsAndTwiceNamedMatrices)
{
    // A whole saturation is written without decimals, and a fraction keeps its digits.
    EXPECT_EQ(ccm_matrix_used_text("A", 100.0f), "A_100");
    EXPECT_EQ(ccm_matrix_used_text("A", 97.5f), "A_97.5");
    CcmMergeInput in;
    in.iqMatrices = {iq_matrix("D65_100", "D65", 100)};
    in.xmlChoose = {true};
    in.resultLights = QStringList{"D65"};
    in.calibChoose = {true};
    in.matrices = {{"D65", matrix(1)}};
    CcmMergeOutput out;
    ASSERT_EQ(ccm_merge(in, out), CcmMergeStatus::Merged);
    // The kept matrix and the new one carry the same name here, and both are listed: the merge
    // neither drops nor renames a duplicate.
    EXPECT_EQ(used(out.illuminants[0]), (QStringList{"D65_100", "D65_100"}));
}

TEST(CcmMerge, SixMatricesOfOneLightAreRefused)
{
    CcmMergeInput in;
    // The five records share one name but still count separately; with the calibrated matrix they
    // make six for D65.
    for (int i = 0; i < 5; ++i)
        in.iqMatrices << iq_matrix("D65_x", "D65", float(80 + i));
    in.xmlChoose = QVector<bool>(5, true);
    in.resultLights = QStringList{"D65"};
    in.calibChoose = {true};
    in.matrices = {{"D65", matrix(1)}};
    CcmMergeOutput out;
    EXPECT_EQ(ccm_merge(in, out), CcmMergeStatus::TooManyMatrices);
    // On this refusal the output names the light that has too many matrices.
    EXPECT_EQ(out.overfull, "D65");
}

// Each row makes one of the two vectors wrong and leaves the other right, so each length check is
// tested alone: 1 of 2 IQ choices in the first, 3 for 2 lights in the second.
struct RefusalRow
{
    const char *name;
    int xml;   // length of the IQ choice (2 IQ matrices)
    int calib; // length of the result choice (2 lights)
};

TEST(CcmMerge, ChoiceVectorsOfAnotherLengthAreRefused)
{
    for (const RefusalRow &row : {RefusalRow{"short xml", 1, 2}, RefusalRow{"long calib", 2, 3}}) {
        CcmMergeInput in;
        in.iqMatrices = {iq_matrix("a_1", "a", 1), iq_matrix("b_1", "b", 1)};
        in.xmlChoose = QVector<bool>(row.xml, true);
        in.resultLights = QStringList{"A", "D65"};
        in.calibChoose = QVector<bool>(row.calib, true);
        CcmMergeOutput out;
        EXPECT_EQ(ccm_merge(in, out), CcmMergeStatus::Refused) << row.name;
        EXPECT_EQ(out.errors, QStringList{"->ERROR(CCM): The selection does not match the result lists."});
        // A refusal leaves no partly merged list behind.
        EXPECT_TRUE(out.matrices.isEmpty());
    }
}

TEST(CcmMerge, LightsWithoutMatrixOrWithLongNamesAreLeftOut)
{
    // A has no matrix and the second light has a name of 21 characters. Neither stops the merge:
    // the status is still Merged, D65 goes through, and the error lines follow the order of the
    // result lights.
    CcmMergeInput in;
    in.resultLights = QStringList{"A", "AVERYLONGLIGHTNAMEXYZ", "D65"};
    in.calibChoose = {true, true, true};
    in.matrices = {{"AVERYLONGLIGHTNAMEXYZ", matrix(1)}, {"D65", matrix(2)}};
    CcmMergeOutput out;
    ASSERT_EQ(ccm_merge(in, out), CcmMergeStatus::Merged);
    EXPECT_EQ(names(out.matrices), QStringList{"D65_100"});
    EXPECT_EQ(out.errors, (QStringList{"->ERROR(CCM): A has no calibrated matrix.",
                                       "->ERROR(CCM): AVERYLONGLIGHTNAMEXYZ is too long a name for the IQ file's "
                                       "records."}));
    ASSERT_EQ(out.illuminants.size(), 1);
    EXPECT_STREQ(out.illuminants[0].name, "D65");
}

TEST(CcmMerge, IlluminantOfDroppedMatricesDisappears)
{
    CcmMergeInput in;
    in.iqMatrices = {iq_matrix("TL84_100", "TL84", 100)};
    in.xmlChoose = {false};
    in.resultLights = QStringList{"A"};
    in.calibChoose = {true};
    in.matrices = {{"A", matrix(1)}};
    // TL84 has an illuminant record but loses its one matrix, so no entry may remain that refers
    // to nothing. A stays because the new matrix belongs to it.
    in.iqIlluminants = {iq_illuminant("TL84", 1, 1), iq_illuminant("A", 2, 2)};
    CcmMergeOutput out;
    ASSERT_EQ(ccm_merge(in, out), CcmMergeStatus::Merged);
    ASSERT_EQ(out.illuminants.size(), 1);
    EXPECT_STREQ(out.illuminants[0].name, "A");
}

} // namespace
