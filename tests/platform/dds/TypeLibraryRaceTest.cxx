// Topics made while the domain's type library changes: other participants' topics of other types
// come and go, as peers' endpoints do in discovery. Cyclone walks that library without its lock
// when it announces a new topic on its topic discovery endpoints, and crashed now and then, also
// for users whose Cyclone configuration turns those endpoints on.
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"

#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Topic.h"
#include "xtypes/TypeCodeFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMembers = 8;

// struct <prefix>Outer { @key long id; <prefix>In0 m0; ... }, with struct <prefix>In<j> { long a;
// string s; }: a type whose type information lists a dependency per member, distinct per prefix.
DDS_TypeCode *nestedType(const std::string &prefix) {
    DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *outer = DDS_TypeCodeFactory_create_struct_tc(
        f, (prefix + "Outer").c_str(), DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
    DDS_TypeCode_add_member(outer, "id", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                            DDS_TYPECODE_KEY_MEMBER, &ex);
    DDS_TypeCode *text = DDS_TypeCodeFactory_create_string_tc(f, 0, &ex);
    for (int j = 0; j < kMembers; ++j) {
        const std::string name = prefix + "In" + std::to_string(j);
        DDS_TypeCode *inner = DDS_TypeCodeFactory_create_struct_tc(
            f, name.c_str(), DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
        DDS_TypeCode_add_member(inner, "a", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                                DDS_TYPECODE_NONKEY_MEMBER, &ex);
        DDS_TypeCode_add_member(inner, "s", DDS_TYPECODE_MEMBER_ID_INVALID, text,
                                DDS_TYPECODE_NONKEY_MEMBER, &ex);
        DDS_TypeCode_add_member(outer, ("m" + std::to_string(j)).c_str(),
                                DDS_TYPECODE_MEMBER_ID_INVALID, inner, DDS_TYPECODE_NONKEY_MEMBER,
                                &ex);
        DDS_TypeCodeFactory_delete_tc(f, inner, &ex);
    }
    DDS_TypeCodeFactory_delete_tc(f, text, &ex);
    return outer;
}

void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

DDS_DomainParticipant *participantOf(int domain) {
    return DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory, domain,
                                                           DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
                                                           DDS_STATUS_MASK_NONE);
}

void deleteParticipant(DDS_DomainParticipant *participant) {
    DDS_DomainParticipant_delete_contained_entities(participant);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant);
}

// The Cyclone configuration of the process with `fragment` laid over it, while in scope.
class CycloneConfigurationWith {
public:
    explicit CycloneConfigurationWith(const std::string &fragment) {
        const char *uri = std::getenv("CYCLONEDDS_URI");
        if (uri != nullptr)
            saved_ = uri;
        setenv("CYCLONEDDS_URI", (saved_.empty() ? fragment : saved_ + "," + fragment).c_str(), 1);
    }
    ~CycloneConfigurationWith() {
        if (saved_.empty())
            unsetenv("CYCLONEDDS_URI");
        else
            setenv("CYCLONEDDS_URI", saved_.c_str(), 1);
    }
    CycloneConfigurationWith(const CycloneConfigurationWith &) = delete;
    CycloneConfigurationWith &operator=(const CycloneConfigurationWith &) = delete;

private:
    std::string saved_;
};

constexpr const char *kTopicDiscoveryOn =
    "<Discovery><EnableTopicDiscoveryEndpoints>true</EnableTopicDiscoveryEndpoints></Discovery>";

// Threads that each make and delete, over and over, topics of types of their own on a
// participant of their own, until the object goes.
class Churn {
public:
    explicit Churn(int domain) {
        for (int t = 0; t < kThreads; ++t)
            threads_.emplace_back([this, domain, t] { run(domain, t); });
    }
    ~Churn() {
        stop_ = true;
        for (auto &t : threads_)
            t.join();
    }
    Churn(const Churn &) = delete;
    Churn &operator=(const Churn &) = delete;
    int rounds() const { return rounds_; }

private:
    static constexpr int kThreads = 3;
    static constexpr int kTypes = 6;

    void run(int domain, int t) {
        DDS_DomainParticipant *p = participantOf(domain);
        std::vector<std::string> names;
        for (int k = 0; k < kTypes; ++k) {
            names.push_back("churn" + std::to_string(t) + "_" + std::to_string(k));
            DDS_TypeCode *type = nestedType(names.back() + "::");
            DDS_DomainParticipant_register_type_code(p, names.back().c_str(), type);
            deleteType(type);
        }
        for (int i = 0; !stop_; ++i) {
            const char *name = names[i % kTypes].c_str();
            DDS_Topic *topic = DDS_DomainParticipant_create_topic(
                p, name, name, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
            if (topic != nullptr) {
                DDS_DomainParticipant_delete_topic(p, topic);
                ++rounds_;
            }
        }
        deleteParticipant(p);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::vector<std::thread> threads_;
};

TEST(TypeLibraryRace, TopicsMadeWhileOtherTypesComeAndGoNeverCrashTheProcess) {
    const CycloneConfigurationWith topicDiscovery(kTopicDiscoveryOn);
    const int domain = qel::testing::reserveDomainId();
    constexpr int kRounds = 1500;
    const qel::testing::OwnedTypeCode type(nestedType("made::"));
    DDS_DomainParticipant *keeper = participantOf(domain);
    ASSERT_NE(keeper, nullptr);
    int made = 0;
    int churned = 0;
    {
        Churn churn(domain);
        // Each round's participant announces the topic anew.
        for (int i = 0; i < kRounds; ++i) {
            DDS_DomainParticipant *p = participantOf(domain);
            if (p == nullptr)
                break;
            if (DDS_DomainParticipant_register_type_code(p, "made::Outer", type.get()) ==
                    DDS_RETCODE_OK &&
                DDS_DomainParticipant_create_topic(p, "Made", "made::Outer", DDS_TOPIC_QOS_DEFAULT,
                                                   nullptr, 0) != nullptr) {
                ++made;
            }
            deleteParticipant(p);
        }
        churned = churn.rounds();
    }
    EXPECT_EQ(made, kRounds);
    EXPECT_GT(churned, 0);
    deleteParticipant(keeper);
}

} // namespace
