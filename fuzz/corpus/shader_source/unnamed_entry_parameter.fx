float4 main(float4 : ISVO_SPTION) : SV_Target { 1; return n p; }
