/* The transport Cyclone chose for a domain. In C: Cyclone's internal headers do not compile as
 * C++. */
#ifndef platform_dds_CycloneTransport_h
#define platform_dds_CycloneTransport_h

#ifdef __cplusplus
extern "C" {
#endif

struct ddsi_domaingv;

/* 1 when the domain's one transport is UDP over IPv4, Cyclone's default. */
int qelCycloneDomainIsUdp4(const struct ddsi_domaingv *gv);

/* The port a domain that runs on TCP listens on (0: one the system chose), -1 for a domain on
 * another transport. */
int qelCycloneDomainTcpPort(const struct ddsi_domaingv *gv);

#ifdef __cplusplus
}
#endif

#endif
