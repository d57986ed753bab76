#pragma once

#include <gtest/gtest.h>

#include <string>

// Expects `statement` to throw exactly `type` (or a subclass) with the message `text`.
#define EXPECT_THROW_MSG(statement, type, text)                                                    \
    do {                                                                                           \
        try {                                                                                      \
            statement;                                                                             \
            ADD_FAILURE() << "expected " #type " with \"" << (text) << "\", nothing thrown";       \
        } catch (const type& e_) {                                                                 \
            EXPECT_EQ(std::string(text), std::string(e_.what()));                                  \
        } catch (const std::exception& e_) {                                                       \
            ADD_FAILURE() << "expected " #type ", got another exception: " << e_.what();           \
        }                                                                                          \
    } while (0)
