/*
 * Both answers come from the domain's configuration alone, reduced to plain ints.
 */
#include "CycloneTransport.h"

#include <dds/ddsi/ddsi_domaingv.h>

int qelCycloneDomainIsUdp4(const struct ddsi_domaingv *gv) {
    /* The default is UDP over IPv4 unless the configuration asks for IPv6. */
    switch (gv->config.transport_selector) {
    case DDSI_TRANS_UDP:
        return 1;
    case DDSI_TRANS_DEFAULT:
        return gv->config.compat_use_ipv6 != DDSI_BOOLDEF_TRUE;
    default:
        return 0;
    }
}

int qelCycloneDomainTcpPort(const struct ddsi_domaingv *gv) {
    if (gv->config.transport_selector != DDSI_TRANS_TCP &&
        gv->config.transport_selector != DDSI_TRANS_TCP6)
        return -1;
    /* A negative configured port becomes 0, so a TCP domain set to -1 is not mistaken for one on
       another transport. */
    return gv->config.tcp_port < 0 ? 0 : gv->config.tcp_port;
}
