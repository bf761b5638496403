float4 main(float4 p : SV_POSITION) : SV_Target { float unused = 1; return p; }
