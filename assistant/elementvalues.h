#pragma once
// Numbers of a document element, read from the cache its type word fills.

#include "assistantdisplay.h"

class IQElement;

// The element's values: its array for an array element, else its one value; from the
// unsigned, signed or float cache by type word ("bool" too). Empty for a null element
// or a type that holds no number.
std::optional<QVector<double>> elementEntries(const IQElement *element);
// The first value; empty when there is none.
OptDouble elementNumber(const IQElement *element);
