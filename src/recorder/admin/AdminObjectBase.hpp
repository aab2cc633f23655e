// The base of the recording service's administration objects: each serves one kind of resource
// for the remote service, writes its success into the managed reply and throws on failure.
#pragma once

// Declared only: the headers that include this one may come before the generated types.
struct QEL_Service_Admin_CommandRequest;
struct DDS_SampleInfo;

namespace qel::recording::service {

class RemoteService;

class AdminObjectBase {
public:
    explicit AdminObjectBase(RemoteService &remote_service) : remote_service_(remote_service) {}
    virtual void on_command(const QEL_Service_Admin_CommandRequest &request,
                            const DDS_SampleInfo &info) = 0;
    virtual ~AdminObjectBase() = default;

protected:
    RemoteService &remote_service_;
};

} // namespace qel::recording::service
