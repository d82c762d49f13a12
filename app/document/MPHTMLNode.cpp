/*
 * Makes asking a plain node for text throw; text nodes override this.
 */
#include "app/document/MPHTMLNode.h"

QString MPHTMLNode::stringValue() const {
    throw MPUnrecognizedOperation("-[MPHTMLNode stringValue]: unrecognized selector sent to instance");
}
