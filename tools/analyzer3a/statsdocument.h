#pragma once
// What the analyzer reads of the IQ document after a reply: the statistics copied out of
// their elements, and the AWB report's value texts. GUI thread (the document's) only.

#include "statscore.h"

#include <QString>
#include <QStringList>

class IQElement;
class IQGroupFilter;

// AE block values: position k of the channel list is frame k / 3, plane k % 3; an element
// whose value count is not its rows x columns, or that is missing, is skipped. Values are
// kept to their low 16 bits; frames past the third and values past 225 are ignored.
void copyAeBlockStats(const IQGroupFilter &document, const QStringList &channelPaths,
                      uint16_t stats[kAeFrames][kAePlanes][kStatsBlocks]);
// Histograms: position k is frame k, with the same count rule.
void copyAeHistograms(const IQGroupFilter &document, const QStringList &histPaths,
                      uint32_t hist[kAeFrames][kHistBins]);
// AWB blocks: position m is block m / 4, component m % 4 (count, R, G, B).
void copyAwbBlockResults(const IQGroupFilter &document, const QStringList &blockPaths,
                         int64_t result[kStatsBlocks][4]);

// The text a report slot shows for an element: "UnknownPath" without one, "SizeError",
// "UnknownType", or the values by type word (arrays row by row: ", " in a row, ";" between
// rows; fixed notation with the digit attribute's decimals, 6 when it is -1).
QString formatAwbValue(const IQElement *element);
